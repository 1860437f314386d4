// The grouping of a still-image interface's transactions into operations and
// the rows, bytes and details of what it builds, driven by a scripted host,
// and once by the parser itself for what it answers of a NAKed OUT.
#include <gtest/gtest.h>

#include <functional>

#include "CClassDecoder.h"
#include "CFakeHost.h"
#include "DetailReader.h"
#include "Document.h"
#include "ParserHarness.h"
#include "PtpWire.h"

using namespace orvane;
using namespace orvane::palvine;
namespace ptp = orvane::emu::ptp;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Command(uint16_t code, uint32_t id, std::initializer_list<uint32_t> params = {})
{
    return ptp::Container(ptp::Command, code, id, params);
}
Bytes Data(uint16_t code, uint32_t id, const Bytes& payload) { return ptp::Container(ptp::Data, code, id, payload); }
Bytes Ok(uint32_t id, std::initializer_list<uint32_t> params = {})
{
    return ptp::Container(ptp::Response, 0x2001, id, params);
}
Bytes Event(uint16_t code, uint32_t param) { return ptp::Container(ptp::Event, code, 0, {param}); }

struct Script {
    const char* name;
    std::function<std::vector<UsbItem*>(CFakeHost&)> items;
    // Each entry is an item type, with its children in parentheses and, after #, the number the
    // host gave the item. The numbers count every item the host made, so a NAK run of two takes #1
    // and its transactions #2 and #3, and the command after it is #4.
    const char* expected;  // DescribeTree of what comes out, in order
};

// Each script is decoded by a fresh host and decoder, so item numbers in the expected trees
// restart at 1 for every case.
TEST(PalvineGrouping, TransactionsBecomeOperationsWithTheirPhases)
{
    const std::vector<Script> scripts = {
        {"command, data, response, then the next command",
         [](CFakeHost& h) {
             // The data payload is a count of 1 followed by the single value 0x00010001,
             // little-endian. The fourth item closes the first operation and opens 4101 (0x1005)
             // as a command phase of its own.
             return std::vector{h.Out(Command(0x1004, 1)), h.In(Data(0x1004, 1, {1, 0, 0, 0, 1, 0, 1, 0})),
                                h.In(Ok(1)), h.Out(Command(0x1005, 2, {0x10001}))};
         },
         "4100(258(17#1) 259(16#2) 260(16#3)) 4101(258(17#4))"},
        {"a NAK run before the command belongs to it",
         [](CFakeHost& h) {
             // The run (29) sits inside the command phase ahead of the OUT that carries the
             // container.
             return std::vector{h.NakRun(ItemOutTransaction, 2), h.Out(Command(0x1002, 0, {1})), h.In(Ok(0))};
         },
         "4098(258(29#1 17#4) 260(16#5))"},
        {"a NAK run before the response: the container first, then the run",
         [](CFakeHost& h) {
             // The run is #2 and its three transactions are #3 to #5, so the response container is
             // #6. It is listed before the run even though the run came first in time.
             return std::vector{h.Out(Command(0x1003, 4)), h.NakRun(ItemInTransaction, 3), h.In(Ok(4))};
         },
         "4099(258(17#1) 260(16#6 29#2))"},
        {"an event after the response is the operation's last phase",
         [](CFakeHost& h) {
             // 261 is the event phase; the command that follows starts a new operation.
             return std::vector{h.Out(Command(0x1009, 5, {0x21})), h.In(Data(0x1009, 5, Bytes(100, 7))), h.In(Ok(5)),
                                h.In(Event(0x4002, 0x22)), h.Out(Command(0x1003, 6))};
         },
         "4105(258(17#1) 259(16#2) 260(16#3) 261(16#4)) 4099(258(17#5))"},
        {"an event before the response goes with the data",
         [](CFakeHost& h) {
             // Without a response yet, the event joins the data phase, and the phase list stays at
             // three.
             return std::vector{h.Out(Command(0x1009, 5, {0x21})), h.In(Data(0x1009, 5, Bytes(100, 7))),
                                h.In(Event(0x4002, 0x22)), h.In(Ok(5))};
         },
         "4105(258(17#1) 259(16#2 16#3) 260(16#4))"},
        {"an operation without data",
         [](CFakeHost& h) { return std::vector{h.Out(Command(0x1002, 0, {1})), h.In(Ok(0))}; },
         "4098(258(17#1) 260(16#2))"},
        {"two commands without an IN between stay one pending list",
         [](CFakeHost& h) { return std::vector{h.Out(Command(0x1002, 0, {1})), h.Out(Command(0x1003, 1))}; },
         "4098(258(17#1) 259(17#2))"},
        {"a SendObject with NAKed polls of the event pipe is one operation",
         [](CFakeHost& h) {
             // The object container is 12 + 1500 = 1512 bytes, sent as OUT packets of 512, 512 and
             // 488.
             std::vector<UsbItem*> items{h.Out(Command(0x100D, 9))};
             Bytes object = Data(0x100D, 9, Bytes(1500, 0x5A));
             for (size_t at = 0; at < object.size(); at += 512) {
                 items.push_back(h.Out(Bytes(object.begin() + long(at),
                                             object.begin() + long(std::min(object.size(), at + 512)))));
                 // The poll is made on endpoint 3, and the endpoints are restored after each
                 // chunk. This gives the order OUT, poll, OUT, poll, OUT, poll (#2 to #7) before
                 // the response, #8.
                 h.SetEndpoints(3, 2);
                 items.push_back(h.In({}, PidNak));
                 h.SetEndpoints(1, 2);
             }
             items.push_back(h.In(Ok(9)));
             return items;
         },
         // The last poll, after the data, is passed over into the response.
         "4109(258(17#1) 259(17#2 16#3 17#4 16#5 17#6) 260(16#8 16#7))"},
        {"a NAKed poll after the response is passed over",
         [](CFakeHost& h) {
             // The poll #3 follows the response #2 inside the response phase. The next command
             // still opens 4098.
             return std::vector{h.Out(Command(0x1003, 4)), h.In(Ok(4)), h.In({}, PidNak), h.Out(Command(0x1002, 0, {1}))};
         },
         "4099(258(17#1) 260(16#3 16#2)) 4098(258(17#4))"},
        {"a command that is no container: the private type, nothing lost",
         [](CFakeHost& h) { return std::vector{h.Out({1, 2, 3, 4, 5}), h.In(Ok(1)), h.Out(Command(0x1003, 2))}; },
         "257(258(17#1) 16#2) 4099(258(17#3))"},
        {"a code below 0x1000 is no operation",
         [](CFakeHost& h) { return std::vector{h.Out(ptp::Container(ptp::Command, 0x0102, 1)), h.In(Ok(1))}; },
         "257(258(17#1) 16#2)"},
        {"traffic before any command",
         [](CFakeHost& h) { return std::vector{h.In(Ok(3)), h.Out(Command(0x1003, 4)), h.In(Ok(4))}; },
         "257(16#1) 4099(258(17#2) 260(16#3))"},
    };
    // SCOPED_TRACE names the failing script in any assertion message from this iteration.
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        CFakeHost host;
        host.SetDevice(4, 0);
        CClassDecoder decoder;
        decoder.SetHost(&host);
        const auto items = s.items(host);
        // Feed's output is freed through the host, which gives the items the decoder built back to
        // it.
        const auto out = Feed(decoder, items);
        EXPECT_EQ(DescribeTree(host, out), s.expected);
        host.FreeDecoderItems(out);
    }
}

// Command and response return nothing while the operation is open. Only the next command's OUT
// hands back the finished one.
TEST(PalvineGrouping, TheClosingOutStaysPendingAndControlTransfersPass)
{
    CFakeHost host;
    host.SetDevice(4, 0);
    CClassDecoder decoder;
    decoder.SetHost(&host);
    // A GetStorageIDs command with transaction id 1. The decoder holds it pending and returns no
    // item.
    EXPECT_EQ(decoder.OnTransaction(host.Out(Command(0x1004, 1))), nullptr);
    EXPECT_EQ(decoder.OnTransaction(host.In(Ok(1))), nullptr);
    UsbItem* next = host.Out(Command(0x1003, 2));
    UsbItem* built = decoder.OnTransaction(next);
    ASSERT_NE(built, nullptr);
    // The returned item is the 0x1004 operation. The 0x1003 command it closed on is held as the
    // start of the next.
    EXPECT_TRUE(decoder.HasPending()) << "the OUT that closed one operation opens the next";
    // Class request 0x64 with six data bytes; as read at the cancel test below, bytes 2 to 5 carry
    // the transaction id.
    const uint8_t cancel[] = {0x21, 0x64, 0, 0, 0, 0, 6, 0};
    UsbItem* transfer = host.ControlTransfer(cancel, {0x01, 0x40, 2, 0, 0, 0});
    // A control transfer comes back as the same pointer and does not close the pending operation.
    EXPECT_EQ(decoder.OnTransaction(transfer), transfer);
    // A null transaction flushes what is pending: the operation whose command phase holds `next`
    // as its first child.
    UsbItem* last = decoder.OnTransaction(nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->children[0]->children[0], next);
    // After the flush nothing is left, so a second null yields null.
    EXPECT_EQ(decoder.OnTransaction(nullptr), nullptr);
    host.FreeDecoderItems({built, last});
}

// One decoded operation with its phases, for the row, byte and detail checks.
class PalvineOperation : public ::testing::Test {
protected:
    // Address 4 is the device address later expected in a row's address field.
    PalvineOperation() { host_.SetDevice(4, 0); }
    // Any failure here returns only from Decode. Phase then falls back to op_.
    void Decode(std::vector<UsbItem*> items)
    {
        decoder_.SetHost(&host_);
        out_ = Feed(decoder_, items);
        ASSERT_FALSE(out_.empty());
        // The first decoded item is taken as the operation under test; later items stay in out_
        // for the tests that need them.
        op_ = out_[0];
    }
    // Frees every item Feed built, including the extra operations of multi-operation tests.
    ~PalvineOperation() override { host_.FreeDecoderItems(out_); }

    ItemSummary Row(UsbItem* item) { return DescribedRow(decoder_, item); }
    xml::Document Detail(UsbItem* item)
    {
        // If the text fails to parse, the failure message shows it.
        const std::string text = DescribedDetail(decoder_, item);
        xml::Document d;
        EXPECT_TRUE(d.loadXML(text)) << text;
        return d;
    }
    // Returns the operation's first child of the given type.
    UsbItem* Phase(uint16_t type)
    {
        for (UsbItem* child : op_->children)
            if (child->type == type) return child;
        // On a miss, the test is failed and the operation itself is returned, so callers never get
        // null.
        ADD_FAILURE() << "no phase " << type;
        return op_;
    }

    CFakeHost host_;
    CClassDecoder decoder_;
    std::vector<UsbItem*> out_;
    UsbItem* op_ = nullptr;
};

TEST_F(PalvineOperation, RowsOfAGetObjectAndItsPhases)
{
    // The data container says 512 bytes; 1000 were captured.
    Bytes first = Data(0x1009, 7, Bytes(500, 1));
    // The 512-byte data container is cut to 500 bytes, so its header still claims 512. Adding a
    // second packet of 500 makes 1000 captured, which is the mismatch behind ErrorClassDataLength.
    first.resize(500);
    Decode({host_.Out(Command(0x1009, 7, {0x21})), host_.In(first), host_.In(Bytes(500, 2)), host_.In(Ok(7))});
    const ItemSummary op = Row(op_);
    EXPECT_EQ(op.name, "GetObject");
    EXPECT_EQ(op.icon, 0) << "data from the device";
    // The operation's size is its data phase's bytes, header included.
    EXPECT_EQ(op.size, 1000);
    EXPECT_EQ(op.address, 4);
    EXPECT_EQ(op.status, MakeItemStatus(StatusOk, ErrorClassDataLength)) << "the operation inherits the data's error";
    // The expected durations fit items 1000 apart, each lasting 500. The operation runs from the
    // first item's start at 1000 to the fourth's end at 4500, a duration of 3500.
    EXPECT_EQ(op.duration, 4 * 1000 + 500 - 1000);

    const ItemSummary command = Row(Phase(TypeCommandPhase));
    EXPECT_EQ(command.name, "Still Image Command");
    EXPECT_EQ(command.status, StatusOk);
    // Icon 1 marks host-to-device (the command); icon 0 marks device-to-host (the response).
    EXPECT_EQ(command.icon, 1);
    EXPECT_EQ(command.size, 16);
    const ItemSummary data = Row(Phase(TypeDataPhase));
    EXPECT_EQ(data.name, "Still Image Data");
    EXPECT_EQ(data.status, MakeItemStatus(StatusOk, ErrorClassDataLength));
    EXPECT_EQ(data.size, 1000);
    // The data phase spans the second and third items: from 2000 to 3500.
    EXPECT_EQ(data.duration, 3 * 1000 + 500 - 2000);
    const ItemSummary response = Row(Phase(TypeResponsePhase));
    EXPECT_EQ(response.name, "Still Image Response");
    EXPECT_EQ(response.status, StatusOk);
    EXPECT_EQ(response.icon, 0);

    // The buffer is 100 bytes larger than the data and filled with 0xEE, so an overrun would show
    // at index 1000.
    std::vector<uint8_t> bytes(1100, 0xEE);
    EXPECT_EQ(decoder_.GetData(op_, bytes.data(), uint32_t(bytes.size())), 1000) << "the operation's data phase";
    // Byte 499 is the last byte of the first packet and 500 the first byte of the second. GetData
    // therefore copies the raw packets in order, header included.
    EXPECT_EQ(bytes[499], 1);
    EXPECT_EQ(bytes[500], 2);
    EXPECT_EQ(bytes[1000], 0xEE);
    // With no buffer, GetData returns the size needed: the 12-byte response container.
    EXPECT_EQ(decoder_.GetData(Phase(TypeResponsePhase), nullptr, 0), 12);
}

// The operation shows its data phase alone: a response the capture lacks
// leaves its data whole, and only the response phase says so.
TEST_F(PalvineOperation, AResponseTheCaptureLacksLeavesTheDataWhole)
{
    Decode({host_.Out(Command(0x1009, 7, {0x21})), host_.In(Data(0x1009, 7, Bytes(100, 1))), host_.In(Ok(7))});
    UsbItem* response = Phase(TypeResponsePhase);
    host_.LosePayload(response->children[0]);
    // The operation's bytes are its data phase, 12 + 100 = 112, so losing the response changes
    // nothing here.
    EXPECT_EQ(decoder_.GetData(op_, nullptr, 0), 112);
    // Only a lost data payload counts as the operation's loss: 0 here, and 1 once the data is lost
    // as well.
    EXPECT_EQ(decoder_.OnNotify(NotifyPayloadLost, op_, 0), 0);
    EXPECT_EQ(decoder_.OnNotify(NotifyPayloadLost, response, 0), 1);
    host_.LosePayload(Phase(TypeDataPhase)->children[0]);
    EXPECT_EQ(decoder_.OnNotify(NotifyPayloadLost, op_, 0), 1);
}

// A GetStorageIDs whose only data packet the capture lacks, and a GetObject
// and a GetObjectHandles that lack only their tail: the operation and its
// data phase name the loss in their detail, as every pane says it, after the
// fields held; the command, held, decodes. So does a GetStorageIDs whose
// header is read, then the analyser fails to give its dataset.
TEST_F(PalvineOperation, AnOperationWhoseDataTheCaptureLacksSaysSo)
{
    // PutArray32 writes a count before the values. The ids payload is 8 bytes and the handles
    // payload 4 + 800, which makes the list container 816 bytes.
    Bytes ids, handles;
    ptp::PutArray32(ids, {0x00010001});
    ptp::PutArray32(handles, std::vector<uint32_t>(200, 0x21));
    // The GetObject container is 1012 bytes. Splitting it at 512 leaves a held first packet that
    // still carries the header.
    const Bytes object = Data(0x1009, 3, Bytes(1000, 7)), list = Data(0x1007, 4, handles);
    Decode({host_.Out(Command(0x1004, 2)), host_.In(Data(0x1004, 2, ids)), host_.In(Ok(2)),
            host_.Out(Command(0x1009, 3, {0x21})), host_.In(Bytes(object.begin(), object.begin() + 512)),
            host_.In(Bytes(object.begin() + 512, object.end())), host_.In(Ok(3)),
            host_.Out(Command(0x1007, 4, {0x10001})), host_.In(Bytes(list.begin(), list.begin() + 512)),
            host_.In(Bytes(list.begin() + 512, list.end())), host_.In(Ok(4)), host_.Out(Command(0x1004, 5)),
            host_.In(Data(0x1004, 5, ids)), host_.In(Ok(5))});
    // Four operations are built: GetStorageIDs, GetObject, GetObjectHandles, and a second
    // GetStorageIDs.
    ASSERT_EQ(out_.size(), 4u);
    UsbItem* const getObject = out_[1];
    UsbItem* const getHandles = out_[2];
    const std::vector<std::string> header = {"Container Length", "Container Type", "OperationCode", "TransactionID",
                                             "Payload"};
    // items counts the detail entries: a fully lost phase shows only Data, while a held header
    // gives five header fields plus Data.
    const struct {
        UsbItem* item;
        const char* title;  // of the first group
        std::vector<std::string> held;  // the first items' names
        size_t items;  // the lost one included
        const char* length;  // the container's, as held
        const char* text = kPayloadLostText;
    } rows[] = {
        {op_, "GetStorageIDs", {}, 1, nullptr},
        {Phase(TypeDataPhase), "Still Image Data", {}, 1, nullptr},
        {getObject, "GetObject", header, 6, "1012"},
        {getObject->children[1], "Still Image Data", header, 6, "1012"},
        // The handles of the packet held: its 500 bytes hold the count and 124.
        {getHandles, "GetObjectHandles", header, 5 + 1 + 124 + 1, "816"},
        {out_[3]->children[1], "Still Image Data", header, 6, "20", kPayloadUnreadText},
    };
    // The losses are applied after the rows are built, because rows only point at the items.
    // children[1]->children[1] is each data phase's second packet.
    host_.LosePayload(Phase(TypeDataPhase)->children[0]);
    host_.LosePayload(getObject->children[1]->children[1]);
    host_.LosePayload(getHandles->children[1]->children[1]);
    // The first packet of the last data phase fails its reads. Its length, 20, is still expected,
    // but the text differs: unread, not lost.
    host_.FailReads(out_[3]->children[1]->children[0], CFakeHost::kEveryRead, 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const auto d = Detail(row.item);
        EXPECT_EQ(d.selectSingleNode("/groups/group").attribute("name"), row.title);
        const auto items = d.selectNodes("//item");
        ASSERT_EQ(items.size(), row.items);
        std::vector<std::string> names;
        for (size_t k = 0; k < row.held.size(); ++k) names.push_back(items[k].attribute("name").value_or(""));
        EXPECT_EQ(names, row.held);
        // Whatever was held, the last entry is Data carrying the row's loss text.
        EXPECT_EQ(items.back().attribute("name"), "Data");
        EXPECT_EQ(items.back().attribute("value"), row.text);
        // The first item is Container Length, read from the held header.
        if (row.length) EXPECT_EQ(items[0].attribute("value"), row.length);
    }
    EXPECT_EQ(Detail(Phase(TypeCommandPhase)).selectSingleNode("/groups/group").attribute("name"), "Still Image Command");
    // The held response still decodes. The same query after losing its payload shows the loss
    // text.
    EXPECT_NE(Detail(Phase(TypeResponsePhase)).selectSingleNode("//item").attribute("value"), kPayloadLostText);
    host_.LosePayload(Phase(TypeResponsePhase)->children[0]);
    EXPECT_EQ(Detail(Phase(TypeResponsePhase)).selectSingleNode("//item").attribute("value"), kPayloadLostText);
}

TEST_F(PalvineOperation, DetailOfEachPhaseAndOfTheOperation)
{
    // Three parameters make the command 24 bytes, which is why seven items appear: the four header
    // fields, then the three parameters.
    Decode({host_.Out(Command(0x1006, 3, {0x10001, 0, 0})), host_.In(Data(0x1006, 3, Bytes(988, 0))),
            host_.In(Ok(3, {17})), host_.In(Event(0x400A, 0x10001))});
    const auto command = Detail(Phase(TypeCommandPhase));
    EXPECT_EQ(command.selectSingleNode("/groups/group").attribute("name"), "Still Image Command");
    EXPECT_EQ(command.selectNodes("//item").size(), 7u);
    // Offsets are in bits: 96 for the 12-byte header plus 2 × 32 puts the third parameter at 160.
    EXPECT_EQ(command.selectSingleNode("//item[@name='ObjectHandle']").attribute("offset"), "160");

    const auto response = Detail(Phase(TypeResponsePhase));
    // Ok(3, {17}) carries 17, shown as 0x00000011 under the name GetNumObjects gives its first
    // response parameter.
    EXPECT_EQ(response.selectSingleNode("//item[@name='NumObjects']").attribute("value"), "0x00000011")
        << "named by the operation it answers";
    const auto event = Detail(Phase(TypeEventPhase));
    EXPECT_EQ(event.selectSingleNode("/groups/group").attribute("name"), "Still Image Event");
    EXPECT_EQ(event.selectSingleNode("//item[@name='StorageID']").attribute("value"), "0x00010001");

    // A data phase with no dataset of its own: the header and its size.
    const auto data = Detail(Phase(TypeDataPhase));
    const auto groups = data.selectNodes("/groups/group");
    // The second group, unnamed, holds the single Data entry sized to the payload.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].attribute("name"), "Still Image Data");
    EXPECT_EQ(groups[1].attribute("name"), "");
    const auto size = data.selectSingleNode("//item[@name='Data']");
    EXPECT_EQ(size.attribute("value"), "988 bytes");
    // Bit 96 is the first byte after the 12-byte header.
    EXPECT_EQ(size.attribute("offset"), "96");
    EXPECT_EQ(size.attribute("bits"), std::to_string(988 * 8));
    EXPECT_EQ(size.attribute("tip"), "The data size of GetNumObjects");
    const auto operation = Detail(op_);
    EXPECT_EQ(operation.selectSingleNode("/groups/group").attribute("name"), "GetNumObjects");
}

TEST_F(PalvineOperation, AGetObjectOfAThousandBytesShowsItsSize)
{
    // A 988-byte payload makes a 1000-byte container.
    Decode({host_.Out(Command(0x1009, 7, {0x21})), host_.In(Data(0x1009, 7, Bytes(988, 3))), host_.In(Ok(7))});
    const auto d = Detail(op_);
    const auto groups = d.selectNodes("/groups/group");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].attribute("name"), "GetObject");
    EXPECT_EQ(groups[1].attribute("name"), "DataObject");
    EXPECT_EQ(d.selectSingleNode("//item[@name='Data']").attribute("value"), "988 bytes");
    // Payload's bits count only the 988 payload bytes, not the header.
    EXPECT_EQ(d.selectSingleNode("//item[@name='Payload']").attribute("bits"), std::to_string(988 * 8));
}

// A picture's rows and detail need its header only: selecting it again and
// again never copies the whole object.
TEST_F(PalvineOperation, APictureIsNotCopiedToBeDescribed)
{
    // 4 << 20 payload bytes, plus the 12-byte header, delivered as 512-byte IN packets.
    const Bytes picture = Data(0x1009, 7, Bytes(4 << 20, 0x33));
    std::vector<UsbItem*> items{host_.Out(Command(0x1009, 7, {0x21}))};
    for (size_t at = 0; at < picture.size(); at += 512)
        items.push_back(host_.In(Bytes(picture.begin() + long(at), picture.begin() + long(std::min(picture.size(), at + 512)))));
    items.push_back(host_.In(Ok(7)));
    Decode(items);
    // BytesCopied is sampled before describing, so the final check measures only what the row,
    // detail and notify cost.
    const uint64_t before = host_.BytesCopied();
    const ItemSummary row = Row(op_);
    EXPECT_EQ(row.size, int32_t(picture.size()));
    // The value shows 4194304 payload bytes, while the row's size above includes the header.
    EXPECT_EQ(Detail(op_).selectSingleNode("//item[@name='Data']").attribute("value"), "4.00 MB(4194304 bytes)");
    Detail(Phase(TypeDataPhase));
    uint32_t count = 0;
    decoder_.OnNotify(NotifyDataLength, op_, reinterpret_cast<intptr_t>(&count));
    // picture.size() is 4194316, over 1 MB, so the count is that plus 10.
    EXPECT_EQ(count, picture.size() + 10) << "a phase over 1 MB asks for 10 bytes more";
    // Reading 4 MB would far exceed 4096 copied bytes; only headers are read.
    EXPECT_LT(host_.BytesCopied() - before, 4096u);
}

TEST_F(PalvineOperation, DatasetsOfTheDataPhaseAtTheirBitOffsets)
{
    Bytes ids;
    ptp::PutArray32(ids, {0x00010001, 0x00020001});
    Decode({host_.Out(Command(0x1004, 2)), host_.In(Data(0x1004, 2, ids)), host_.In(Ok(2))});
    const auto d = Detail(Phase(TypeDataPhase));
    const auto groups = d.selectNodes("/groups/group");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].attribute("name"), "StorageIDArray");
    const auto second = d.selectSingleNode("//item[@name='StorageID[1]']");
    EXPECT_EQ(second.attribute("value"), "0x00020001");
    // 96 header bits, 32 for the count and 32 for StorageID[0] place StorageID[1] at 160.
    EXPECT_EQ(second.attribute("offset"), std::to_string(96 + 64));
}

TEST_F(PalvineOperation, WithoutDataNoBytesAndNoDetail)
{
    Decode({host_.Out(Command(0x1002, 0, {1})), host_.In(Ok(0))});
    EXPECT_EQ(decoder_.GetData(op_, nullptr, 0), 0);
    // GetDetail returns 0 and leaves the string as it was, so "kept" survives.
    std::string xml = "kept";
    EXPECT_EQ(decoder_.GetDetail(op_, xml), 0);
    EXPECT_EQ(xml, "kept");
    const ItemSummary row = Row(op_);
    EXPECT_EQ(row.size, 0);
    EXPECT_EQ(row.name, "OpenSession");
    EXPECT_EQ(row.status, StatusOk);
}

TEST_F(PalvineOperation, ARefusedTryCountsNeitherInBytesNorInTheLengthCheck)
{
    // The scripted host answers a NAKed OUT's bytes, as the parser does.
    const Bytes command = Command(0x1005, 2, {0x10001});
    // The first OUT is refused with a NAK, then the same 16 bytes are accepted.
    Decode({host_.Out(command, PidNak), host_.Out(command), host_.In(Ok(2))});
    UsbItem* phase = Phase(TypeCommandPhase);
    ASSERT_EQ(phase->children.size(), 2u);
    // Both tries sit in the phase, but only the accepted one counts: 16, not 32.
    EXPECT_EQ(decoder_.GetData(phase, nullptr, 0), 16);
    const ItemSummary row = Row(phase);
    EXPECT_EQ(row.status, StatusOk) << "no false length error, not the refused try's NAK";
    EXPECT_EQ(row.size, 16);
    // The operation's item type is its operation code, 0x1005.
    EXPECT_EQ(op_->type, 0x1005);
}

TEST_F(PalvineOperation, ALengthMismatchMarksThePhaseAndTheOperation)
{
    Bytes response = Ok(5);
    // The length field's low byte says 20, while the response container is 12 bytes.
    response[0] = 20;
    // With no closing transaction, Feed still hands back the pending operation.
    Decode({host_.Out(Command(0x1003, 5)), host_.In(response)});
    EXPECT_EQ(Row(Phase(TypeResponsePhase)).status, MakeItemStatus(StatusOk, ErrorClassDataLength));
    EXPECT_EQ(Row(op_).status, MakeItemStatus(StatusOk, ErrorClassDataLength));
    // Only the response phase and the operation it belongs to carry the mismatch.
    EXPECT_EQ(Row(Phase(TypeCommandPhase)).status, StatusOk);
}

TEST_F(PalvineOperation, SizeHintForLargePhases)
{
    // 1,048,576 and 1,048,577 bytes of data, in packets of 512.
    for (uint32_t size : {1048576u, 1048577u}) {
        SCOPED_TRACE(size);
        CFakeHost host;
        host.SetDevice(4, 0);
        CClassDecoder decoder;
        decoder.SetHost(&host);
        // size - 12 payload bytes make the container exactly `size` bytes.
        Bytes data = Data(0x1009, 1, Bytes(size - 12, 9));
        std::vector<UsbItem*> items{host.Out(Command(0x1009, 1, {1}))};
        for (size_t at = 0; at < data.size(); at += 512)
            items.push_back(host.In(Bytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 512)))));
        items.push_back(host.In(Ok(1)));
        const auto out = Feed(decoder, items);
        ASSERT_EQ(out.size(), 1u);
        // Child 1 is the data phase, after the command phase at 0.
        UsbItem* phase = out[0]->children[1];
        ASSERT_EQ(phase->type, TypeDataPhase);
        uint32_t count = 0;
        decoder.OnNotify(NotifyDataLength, phase, reinterpret_cast<intptr_t>(&count));
        EXPECT_EQ(count, size > 1048576 ? size + 10 : size);
        ItemSummary row;
        decoder.Summarize(phase, &row);
        EXPECT_EQ(row.status, StatusOk);
        host.FreeDecoderItems(out);
    }
}

TEST_F(PalvineOperation, ClassRequestsOnTheControlPipe)
{
    const uint8_t cancel[] = {0x21, 0x64, 0, 0, 0, 0, 6, 0};
    // Class IN request 0x67 reading 4 bytes. Its data is a length of 4 then a code whose bytes
    // 0x01 0x20 are shown as "OK".
    const uint8_t status[] = {0xA1, 0x67, 0, 0, 0, 0, 4, 0};
    // Class request 0x66 with no data stage; it is named "Device Reset" in its detail.
    const uint8_t reset[] = {0x21, 0x66, 0, 0, 0, 0, 0, 0};
    Decode({host_.ControlTransfer(cancel, {0x01, 0x40, 5, 0, 0, 0}), host_.ControlTransfer(status, {4, 0, 0x01, 0x20}),
            host_.ControlTransfer(reset)});
    ASSERT_EQ(out_.size(), 3u);
    EXPECT_EQ(Row(out_[0]).name, "Cancel");
    // Still control transfers: the host's icon of their direction, from the host's list.
    EXPECT_EQ(Row(out_[0]).icon, 24);
    EXPECT_EQ(Row(out_[1]).icon, 25);
    // The decoder passes through the host's image list, so the icons 24 and 25 index the host's
    // own images.
    EXPECT_EQ(decoder_.GetImageList(out_[0]), host_.GetImageList(out_[0]));
    EXPECT_EQ(Row(out_[1]).name, "GetDeviceStatus");
    EXPECT_EQ(Row(out_[1]).status, StatusOk);
    EXPECT_EQ(Detail(out_[0]).selectSingleNode("//item[@name='TransactionID']").attribute("value"), "0x00000005");
    EXPECT_EQ(Detail(out_[1]).selectSingleNode("//item[@name='Code']").attribute("value"), "OK");
    EXPECT_EQ(Detail(out_[2]).selectSingleNode("/groups/group").attribute("name"), "Device Reset");
    // A data stage whose read fails twice, then works when described again.
    host_.FailReads(out_[1]->children[1], 2);
    // With two failed reads queued on the data stage, one describe still reads the code as OK.
    EXPECT_EQ(Detail(out_[1]).selectSingleNode("//item[@name='Code']").attribute("value"), "OK");
}

// What the engine answers for a NAKed OUT: its data packet's bytes and size,
// so only the decoder's own rule keeps the try out of the phase's payload.
TEST(PalvineOnTheParser, ANakedOutCarriesItsBytesAndIsLeftOut)
{
    const Bytes command = Command(0x1005, 2, {0x10001});
    // The traffic goes to address 5 at full speed: OUTs on endpoint 2 and the response IN on
    // endpoint 1.
    emu::BusTrafficBuilder b(SpeedFull);
    b.Out(5, 2, PidData0, command, PidNak);
    b.Out(5, 2, PidData0, command, PidAck);
    b.In(5, 1, PidData0, Ok(2));
    emu::CaptureSource source(b.Take());
    CUsbParser parser;
    parser.SetDataSource(&source);
    orvane::testing::CollectingSink sink;
    ASSERT_EQ(parser.Parse(&sink), 1);
    // The parser yields the NAKed OUT, the accepted OUT and the IN as three separate transactions.
    ASSERT_EQ(sink.root.children.size(), 3u);
    UsbItem* refused = sink.root.children[0];
    ASSERT_EQ(refused->type, ItemOutTransaction);
    EXPECT_EQ(refused->status, PidNak);
    // At the parser level the refused try still carries its 16 bytes and a NAK status. Only the
    // decoder's own rule keeps it out of the phase's payload.
    EXPECT_EQ(parser.GetData(refused, nullptr, 0), 16);
    ItemSummary row;
    parser.Summarize(refused, &row);
    EXPECT_EQ(row.size, 16);
    EXPECT_EQ(row.status, StatusNak);

    CClassDecoder decoder;
    decoder.SetHost(&parser);
    std::vector<UsbItem*> items(sink.root.children.begin(), sink.root.children.end());
    const auto out = Feed(decoder, items);
    ASSERT_EQ(out.size(), 1u);
    UsbItem* phase = out[0]->children[0];
    // The decoder keeps both tries in the command phase but counts 16 bytes and OK status, as with
    // the scripted host.
    EXPECT_EQ(phase->children.size(), 2u);
    EXPECT_EQ(decoder.GetData(phase, nullptr, 0), 16);
    decoder.Summarize(phase, &row);
    EXPECT_EQ(row.status, StatusOk);
    decoder.Summarize(out[0], &row);
    EXPECT_EQ(row.name, "GetStorageInfo");
    EXPECT_EQ(row.status, StatusOk);
    // These items were built by the decoder and freed by hand here. Children are cleared before
    // each delete so this loop does not delete the parser's transactions, which sink.root still
    // lists.
    for (UsbItem* op : out) {
        for (UsbItem* child : op->children) {
            child->children.clear();
            delete child;
        }
        op->children.clear();
        delete op;
    }
}

}  // namespace
