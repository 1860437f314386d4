// The decoder on a scripted host: grouping of NAK runs and IN transactions
// into input reports, class requests, keyboard mode, and the detail of
// report descriptors, input reports, SET_REPORT data and setup packets.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <thread>
#include <tuple>

#include "CClassDecoder.h"
#include "CFakeHost.h"
#include "HidTestData.h"

using namespace orvane;
using namespace orvane::hid;
using namespace orvane::hid::testing;

namespace {

using Bytes = std::vector<uint8_t>;

// Packs an 8-byte USB setup packet: request type, request, then wValue, wIndex and wLength, each
// low byte first. For example, value 0x2200 gives the bytes 0x00, 0x22.
Bytes SetupBytes(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    return {type, request, uint8_t(value), uint8_t(value >> 8), uint8_t(index), uint8_t(index >> 8), uint8_t(length),
            uint8_t(length >> 8)};
}

Bytes ReportDescriptorSetup(const Bytes& descriptor, uint16_t interface = 0)
{
    // A standard GET_DESCRIPTOR (request 6) sent device-to-host to an interface (0x81). wValue
    // 0x2200 puts the HID report descriptor type 0x22 in the high byte and index 0 in the low
    // byte. wLength is the descriptor's size, so the data stage carries all of it.
    return SetupBytes(0x81, 6, 0x2200, interface, uint16_t(descriptor.size()));
}

// The decoder is given back through Release rather than delete, so the unique_ptr must call
// Release when it goes out of scope.
struct DecoderDeleter {
    void operator()(CClassDecoder* d) const { d->Release(); }
};
using Decoder = std::unique_ptr<CClassDecoder, DecoderDeleter>;

// The host is attached right after construction, before any transaction reaches the decoder.
Decoder MakeDecoder(CFakeHost& host)
{
    Decoder decoder(new CClassDecoder(&FixtureNames()));
    decoder->SetHost(&host);
    return decoder;
}

// The shape of what the decoder handed out, without record numbers.
std::string Shape(const CFakeHost& host, const std::vector<UsbItem*>& items)
{
    // Record numbers differ from run to run, so every '#' followed by digits is stripped before
    // the shapes are compared.
    return std::regex_replace(DescribeTree(host, items), std::regex("#[0-9]+"), "");
}

// host is declared before decoder, so it is built first and MakeDecoder gets a live host. On
// destruction, the body frees the decoder's items first; then the decoder is released, and the
// host is destroyed last.
struct Session {
    CFakeHost host;
    Decoder decoder = MakeDecoder(host);
    std::vector<UsbItem*> out;
    // A device at address 3 on interface 0; the input-report row test expects that address on its
    // rows.
    Session() { host.SetDevice(3, 0, BusSpeedLow); }
    ~Session() { host.FreeDecoderItems(out); }
    // Replaces out with what the decoder produced. Each test calls this once per session, so out
    // holds exactly those items when the destructor frees them.
    void Run(const std::vector<UsbItem*>& items) { out = Feed(*decoder, items); }
    ItemSummary Row(UsbItem* item) { return DescribedRow(*decoder, item); }
    // Reads the decoder's detail text back into groups of named items.
    std::vector<DetailGroup> Detail(UsbItem* item) { return ReadDetail(DescribedDetail(*decoder, item)); }
};

// Each row builds a capture on a fresh host and compares the decoder's output shape with the
// expected string. Record numbers are removed by Shape.
TEST(HidGrouping, NakRunsInTransactionsAndTransfers)
{
    struct Row {
        const char* what;
        std::function<std::vector<UsbItem*>(CFakeHost&)> items;
        std::string shape;
    } rows[] = {
        {"a NAK run then data", [](CFakeHost& h) { return std::vector{h.NakRun(ItemInTransaction, 3), h.In({1, 2, 3})}; },
         "267(29 16)"},
        {"data alone", [](CFakeHost& h) { return std::vector{h.In({1, 2, 3})}; }, "267(16)"},
        {"a hold flushed unwrapped", [](CFakeHost& h) { return std::vector{h.NakRun(ItemInTransaction, 2)}; }, "29"},
        {"NAKed INs one by one",
         [](CFakeHost& h) { return std::vector{h.In({}, PidNak), h.In({}, PidNak), h.In({4})}; }, "267(16 16) 267(16)"},
        {"a NAK run of OUTs while one is held goes on alone",
         [](CFakeHost& h) {
             // The expected shape puts the first run out alone and the second run in front of the
             // data.
             return std::vector{h.NakRun(ItemInTransaction, 2), h.NakRun(ItemOutTransaction, 2), h.In({4})};
         },
         "29 267(29 16)"},
        {"of two runs of INs the one nearest the report goes with it",
         [](CFakeHost& h) {
             // The first IN run is flushed alone when the second arrives; only the later run is
             // grouped with the report that ends it.
             return std::vector{h.NakRun(ItemInTransaction, 2), h.NakRun(ItemInTransaction, 3), h.In({4})};
         },
         "29 267(29 16)"},
        {"OUT traffic goes on as it is", [](CFakeHost& h) { return std::vector{h.Out({1}), h.In({2})}; },
         "17 267(16)"},
        {"a class request is retyped",
         [](CFakeHost& h) { return std::vector{h.ControlTransfer(SetupBytes(0x21, 0x0A, 0, 0, 0))}; }, "269"},
        {"a held run goes in front of a class request",
         [](CFakeHost& h) {
             // The held run and the class request come out under one item carrying the same number
             // as the retyped request in the row above.
             return std::vector{h.NakRun(ItemInTransaction, 2), h.ControlTransfer(SetupBytes(0x21, 0x0A, 0, 0, 0))};
         },
         "269(29 269)"},
        {"the report descriptor stays a transfer",
         [](CFakeHost& h) { return std::vector{h.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse)}; },
         "256"},
        {"a held run in front of the descriptor never makes a transfer of it",
         [](CFakeHost& h) {
             // The wrapper takes the class request's number, while the descriptor inside keeps the
             // number it has as a plain transfer in the row above.
             return std::vector{h.NakRun(ItemInTransaction, 2),
                                h.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse)};
         },
         "269(29 256)"},
    };
    // A new Session per row, so no held run carries over from one row to the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Session s;
        s.Run(row.items(s.host));
        EXPECT_EQ(Shape(s.host, s.out), row.shape);
    }
}

// Passing nullptr to OnTransaction acts as a flush: it hands out whatever run is held, or nullptr.
TEST(HidGrouping, AFlushWithNothingHeldGivesNothing)
{
    Session s;
    // Flushing before anything was fed gives nothing.
    EXPECT_EQ(s.decoder->OnTransaction(nullptr), nullptr);
    UsbItem* run = s.host.NakRun(ItemInTransaction, 1);
    // A NAK run alone is held back, waiting to see whether a report follows.
    EXPECT_EQ(s.decoder->OnTransaction(run), nullptr);
    EXPECT_EQ(s.decoder->OnTransaction(nullptr), run) << "the held run itself";
    EXPECT_EQ(s.decoder->OnTransaction(nullptr), nullptr) << "the flush cleared the hold";
}

// Two decoders share one host but serve two interfaces of the same device. A NAK run held by one
// must not be joined to a report decoded by the other.
TEST(HidGrouping, TwoInterfacesKeepTheirOwnNakRuns)
{
    CFakeHost host;
    Decoder keyboard = MakeDecoder(host), mouse = MakeDecoder(host);
    host.SetDevice(3, 0);
    UsbItem* keyboardNaks = host.NakRun(ItemInTransaction, 4);
    host.SetDevice(3, 1);
    UsbItem* mouseData = host.In({1, 0, 0});
    // Only the keyboard decoder sees the NAK run; it keeps it held.
    EXPECT_EQ(keyboard->OnTransaction(keyboardNaks), nullptr);
    UsbItem* report = mouse->OnTransaction(mouseData);
    ASSERT_NE(report, nullptr);
    // The mouse's report comes out alone, so the keyboard's held run was not taken into it.
    EXPECT_EQ(Shape(host, {report}), "267(16)") << "the keyboard's NAKs are not the mouse's report";
    EXPECT_EQ(keyboard->OnTransaction(nullptr), keyboardNaks);
    // Only the report is freed here; the flush above handed the keyboard's run back unchanged.
    host.FreeDecoderItems({report});
}

// Each row is a single control transfer. The row must have the expected type, name, icon, status
// and data size. Where a configuration is given, it is one interface descriptor: length 9, type 4,
// class 3 (HID), subclass 1, protocol 1 (keyboard).
TEST(HidGrouping, RowsOfReportsAndRequests)
{
    struct Row {
        const char* what;
        Bytes configuration;
        Bytes setup;
        std::string name;
        int32_t icon;
        uint16_t type;
    } rows[] = {
        {"SET_IDLE", {}, SetupBytes(0x21, 0x0A, 0, 0, 0), "SetIdle (  )", 0, TypeClassRequest},
        {"SET_IDLE of 136 ms is no descriptor", {}, SetupBytes(0x21, 0x0A, 0x2200, 0, 0), "SetIdle (  )", 0, TypeClassRequest},
        {"GET_REPORT", {}, SetupBytes(0xA1, 0x01, 0x0100, 0, 3), "GetReport (  )", 0, TypeClassRequest},
        {"an unknown request", {}, SetupBytes(0x21, 0x33, 0, 0, 0), " (  )", 0, TypeClassRequest},
        {"SET_PROTOCOL on a keyboard", {9, 4, 0, 0, 1, 3, 1, 1, 0}, SetupBytes(0x21, 0x0B, 0, 0, 0), "SetProtocol (  )", 2,
         TypeClassRequest},
        {"the report descriptor", {}, ReportDescriptorSetup(kBootMouse), "GetDescriptor ( Report )", 24 + 1,
         ItemControlTransfer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Session s;
        // The configuration is handed over before any transfer, so the keyboard state is known
        // when SET_PROTOCOL is described.
        if (!row.configuration.empty())
            s.decoder->OnNotify(NotifyConfiguration, const_cast<uint8_t*>(row.configuration.data()),
                                intptr_t(row.configuration.size()));
        // Bit 7 of the request type marks device-to-host. Only those requests get a data stage, of
        // wLength bytes (setup[6]) each set to 0x11. For GET_REPORT with length 3 that is 3 bytes,
        // and both the row size and GetData must be 3.
        const bool in = row.setup[0] & 0x80;
        s.Run({s.host.ControlTransfer(row.setup, in ? Bytes(row.setup[6], 0x11) : Bytes{})});
        ASSERT_EQ(s.out.size(), 1u);
        EXPECT_EQ(s.out[0]->type, row.type);
        const ItemSummary summary = s.Row(s.out[0]);
        EXPECT_EQ(summary.name, row.name);
        EXPECT_EQ(summary.icon, row.icon);
        EXPECT_EQ(summary.status, StatusOk);
        EXPECT_EQ(summary.size, in ? row.setup[6] : 0);
        EXPECT_EQ(s.decoder->GetData(s.out[0], nullptr, 0), in ? row.setup[6] : 0);
    }
}

// The status of a control request follows the handshake and error class of its last stage, both on
// the transfer itself and on a group that wraps it.
TEST(HidGrouping, ARequestShowsTheHandshakeOfItsLastStage)
{
    // handshake of the status stage, the error class of its row, the request's status
    const std::vector<std::tuple<uint8_t, int32_t, int32_t>> cases = {
        {PidStall, ErrorClassNone, StatusStall},
        {kNone, ErrorClassNone, -1},
        {PidAck, ErrorClassCrc16, MakeItemStatus(StatusOk, ErrorClassCrc16)},
        {kNone, ErrorClassPid, MakeItemStatus(StatusError, ErrorClassPid)},
    };
    for (const auto& [handshake, errorClass, status] : cases) {
        SCOPED_TRACE(int(handshake) * 100 + errorClass);
        Session s;
        UsbItem* setIdle = s.host.ControlTransfer(SetupBytes(0x21, 0x0A, 0, 0, 0));
        // The last child is the status stage; its handshake and the transfer's are set together.
        UsbItem* stage = setIdle->children.back();
        stage->status = handshake;
        setIdle->status = handshake;
        // The error class is set on the status stage's row as the host describes it.
        s.host.Row(stage)->status = MakeItemStatus(StatusAck, errorClass);
        // A NAK run is held in front, so the request comes out wrapped, and the wrapper must show
        // the same status.
        s.Run({s.host.NakRun(ItemInTransaction, 2), setIdle});
        ASSERT_EQ(s.out.size(), 1u);
        EXPECT_EQ(s.Row(setIdle).status, status) << "a SET_IDLE the device refused is no success";
        EXPECT_EQ(s.Row(s.out[0]).status, status) << "nor behind a held NAK run";
    }
}

TEST(HidGrouping, InputReportRowsAndKeyboardIcons)
{
    // The same input report is decoded once after a mouse configuration and once after a keyboard
    // one.
    for (const bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard ? "keyboard" : "mouse");
        Session s;
        // A configuration whose first interface says keyboard (1) or mouse (2).
        const Bytes configuration = {9, 2, 34, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0, 0, 1, 3, 1, uint8_t(keyboard ? 1 : 2), 0};
        // Nine bytes of configuration descriptor (type 2, total length 34), then the interface
        // descriptor. Its protocol byte, at offset 16, decides keyboard mode: 2 for a keyboard, 0
        // for a mouse.
        s.decoder->OnNotify(NotifyConfiguration, const_cast<uint8_t*>(configuration.data()), intptr_t(configuration.size()));
        EXPECT_EQ(s.decoder->KeyboardMode(), keyboard ? 2 : 0);
        // Two NAKed INs then 8 bytes of data make one report, whose size is those 8 bytes.
        s.Run({s.host.NakRun(ItemInTransaction, 2), s.host.In({0, 0, 4, 0, 0, 0, 0, 0})});
        ASSERT_EQ(s.out.size(), 1u);
        const ItemSummary row = s.Row(s.out[0]);
        EXPECT_EQ(row.name, "Input Report");
        EXPECT_EQ(row.icon, keyboard ? 3 : 1);
        EXPECT_EQ(row.status, StatusOk);
        EXPECT_EQ(row.size, 8);
        EXPECT_EQ(row.address, 3);
        EXPECT_EQ(s.decoder->GetData(s.out[0], nullptr, 0), 8);
        EXPECT_NE(s.decoder->GetImageList(s.out[0]), nullptr);
    }
}

// Only the first interface descriptor in the configuration may set keyboard mode. A malformed walk
// through the descriptors must leave the mode at 0.
TEST(HidGrouping, OnlyTheFirstSoundInterfaceDescriptorSetsKeyboardMode)
{
    struct Row {
        const char* what;
        Bytes configuration;
        int32_t mode;
    } rows[] = {
        {"keyboard first", {9, 2, 0, 0, 1, 1, 0, 0, 0, 9, 4, 0, 0, 1, 3, 1, 1, 0}, 2},
        {"mouse first, keyboard second", {9, 4, 0, 0, 1, 3, 1, 2, 0, 9, 4, 1, 0, 1, 3, 1, 1, 0}, 0},
        {"a descriptor running past the end", {9, 2, 0, 0, 1, 1, 0, 0, 0, 12, 4, 0, 0, 1, 3, 1, 1, 0}, 0},
        {"a zero length", {0, 2, 9, 4, 0, 0, 1, 3, 1, 1, 0}, 0},
        {"an interface descriptor too short to hold a protocol", {5, 4, 0, 0, 1, 9, 4, 0, 0, 1, 3, 1, 1, 0}, 0},
        {"one byte", {9}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CFakeHost host;
        Decoder decoder = MakeDecoder(host);
        decoder->OnNotify(NotifyConfiguration, const_cast<uint8_t*>(row.configuration.data()),
                          intptr_t(row.configuration.size()));
        EXPECT_EQ(decoder->KeyboardMode(), row.mode);
    }
}

// The third argument splits the data stage into 8-byte packets, so the descriptor is put back
// together from several packets. It must come out as the item listing plus one group per report.
TEST(HidDetail, TheReportDescriptorTransferListsItemsAndReports)
{
    Session s;
    s.Run({s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard, 8)});
    ASSERT_EQ(s.out.size(), 1u);
    const auto groups = s.Detail(s.out[0]);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "HID Report Descriptor");
    ASSERT_EQ(groups[0].items.size(), 32u);
    const DetailItem& first = groups[0].items[0];
    // The first item is the two bytes 05 01: 16 bits at offset 0.
    EXPECT_EQ(first.name, "Usage Page ( Generic Desktop Controls ) ");
    EXPECT_EQ(first.value, "05 01");
    EXPECT_EQ(first.tip, "Usage Page Item");
    EXPECT_EQ(first.offset, 0);
    EXPECT_EQ(first.bits, 16);
    EXPECT_EQ(groups[1].name, "Input Report 0");
    // The boot keyboard input report has 8 one-bit modifiers, then one reserved byte (item 8, 8
    // bits), then six key slots: 8 + 1 + 6 = 15 fields.
    ASSERT_EQ(groups[1].items.size(), 15u);
    EXPECT_EQ(groups[1].items[0].value, "1 bit");
    EXPECT_EQ(groups[1].items[8].value, "8 bits");
    EXPECT_EQ(groups[2].name, "Output Report 0");
    // The output report's LEDs start with Num Lock, so item 2 is Scroll Lock.
    EXPECT_EQ(groups[2].items[2].tip, "Scroll Lock LED");
}

// The descriptor transfer is decoded first, so the 8-byte report that follows is read with its
// layout.
TEST(HidDetail, ABootKeyboardReportFieldByField)
{
    Session s;
    s.Run({s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard),
           s.host.In({0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00})});
    ASSERT_EQ(s.out.size(), 2u);
    const auto groups = s.Detail(s.out[1]);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Input report");
    const auto& items = groups[0].items;
    ASSERT_EQ(items.size(), 15u);
    for (int bit = 0; bit < 8; ++bit) {
        // Modifier byte 0x02 sets only bit 1, which is LeftShift.
        EXPECT_EQ(items[bit].value, bit == 1 ? "1" : "0") << items[bit].name;
        EXPECT_EQ(items[bit].offset, bit);
        EXPECT_EQ(items[bit].bits, 1);
    }
    EXPECT_EQ(items[1].name, "LeftShift");
    EXPECT_EQ(items[8].name, "(Not Used)");
    // Key codes 0x04 and 0x05 are named A and B in the usage list.
    EXPECT_EQ(items[9].value, "A");
    EXPECT_EQ(items[10].value, "B");
    EXPECT_EQ(items[11].value, " (0)") << "an empty key slot the list does not name";
    // The key slots begin at bit 16, one byte apart, so the sixth (item 14) sits at 16 + 5 × 8 =
    // 56.
    EXPECT_EQ(items[14].offset, 56);
}

// The boot mouse layout has six fields: three buttons, padding, X and Y, read as signed bytes.
TEST(HidDetail, ABootMouseReportAndAShortOne)
{
    struct Row {
        Bytes report;
        std::vector<std::string> values;
    } rows[] = {
        {{0x05, 0xFD, 0x10}, {"1", "0", "1", "0", "-3", "16"}},
        {{0x01, 0x7F}, {"1", "0", "0", "0", "127", ""}},  // Y past the captured end: no value
    };
    for (const Row& row : rows) {
        Session s;
        s.Run({s.host.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse), s.host.In(row.report)});
        const auto groups = s.Detail(s.out.back());
        ASSERT_EQ(groups.size(), 1u);
        std::vector<std::string> values;
        for (const auto& item : groups[0].items) values.push_back(item.value);
        EXPECT_EQ(values, row.values);
        EXPECT_EQ(groups[0].items[4].name, "Direction-X");
        EXPECT_EQ(groups[0].items[4].offset, 8);
    }
}

TEST(HidDetail, AReportIdComesFirstAndShiftsTheFields)
{
    // Report 1: eight buttons; report 2: a 16-bit X.
    const Bytes descriptor = {0x05, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x75,
                              0x01, 0x95, 0x08, 0x81, 0x02, 0xC0, 0x05, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x09,
                              0x30, 0x75, 0x10, 0x95, 0x01, 0x81, 0x06, 0xC0};
    Session s;
    // The first byte 2 picks report 2, so X is read from the next two bytes, low byte first.
    // 0xFFFE as a signed 16-bit value is -2, at bit offset 8 behind the ID byte.
    s.Run({s.host.ControlTransfer(ReportDescriptorSetup(descriptor), descriptor), s.host.In({0x02, 0xFE, 0xFF})});
    const auto groups = s.Detail(s.out.back());
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].items.size(), 2u);
    EXPECT_EQ(groups[0].items[0].name, "Report ID");
    EXPECT_EQ(groups[0].items[0].value, "2");
    EXPECT_EQ(groups[0].items[0].bits, 8);
    EXPECT_EQ(groups[0].items[1].name, "Direction-X");
    EXPECT_EQ(groups[0].items[1].value, "-2");
    EXPECT_EQ(groups[0].items[1].offset, 8);
}

// SET_REPORT wValue holds the report type in its high byte (2 for output) and the report ID in its
// low byte. Only an output report the layout knows gets fields.
TEST(HidDetail, SetReportShowsTheOutputFieldsOtherRequestsNone)
{
    struct Row {
        const char* what;
        Bytes setup;
        Bytes data;
        size_t groups;
    } rows[] = {
        {"LEDs", SetupBytes(0x21, 0x09, 0x0200, 0, 1), {0x02}, 1},
        {"more data than the layout", SetupBytes(0x21, 0x09, 0x0200, 0, 40), Bytes(40, 0xFF), 1},
        {"no data", SetupBytes(0x21, 0x09, 0x0200, 0, 0), {}, 1},
        {"another report ID", SetupBytes(0x21, 0x09, 0x0205, 0, 1), {0x02}, 0},
        {"GET_IDLE", SetupBytes(0xA1, 0x02, 0, 0, 1), {0x00}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Session s;
        s.Run({s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard),
               s.host.ControlTransfer(row.setup, row.data)});
        const auto groups = s.Detail(s.out.back());
        ASSERT_EQ(groups.size(), row.groups);
        if (!row.groups) continue;
        EXPECT_EQ(groups[0].name, "Output report");
        ASSERT_EQ(groups[0].items.size(), 6u);
        EXPECT_EQ(groups[0].items[1].name, "CapsLock");
        EXPECT_EQ(groups[0].items[1].tip, "CapsLock LED");
        EXPECT_EQ(groups[0].items[1].value, row.data.empty() ? "" : "1");
        // Five one-bit LEDs are followed by padding, which starts at bit 5.
        EXPECT_EQ(groups[0].items[5].offset, 5);
    }
}

// A report or a request whose data the capture lacks shows no fields: it
// says so, as every pane does; a NAKed attempt that lost its bytes lost none
// of the request's.
TEST(HidDetail, AReportOrRequestWhosePayloadTheCaptureLacksSaysSo)
{
    // The output is expected as descriptor, NAK run with the lost report, the kept report, the
    // lost request, and the refused attempt, in that order.
    Session s;
    UsbItem* descriptor = s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard);
    UsbItem* naks = s.host.NakRun(ItemInTransaction, 2);
    UsbItem* lostReport = s.host.In({0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00});
    UsbItem* keptReport = s.host.In({0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00});
    UsbItem* lostRequest = s.host.ControlTransfer(SetupBytes(0x21, 0x09, 0x0200, 0, 1), {0x02});
    // SET_REPORT whose data stage was NAKed once, the refused attempt's bytes lost.
    UsbItem* setup = s.host.Transaction(ItemSetupTransaction, PidAck, SetupBytes(0x21, 0x09, 0x0200, 0, 1));
    UsbItem* refused = s.host.Out({0x02}, PidNak);
    // The data stage was NAKed once and then sent again before the zero-length IN status stage. It
    // is given endpoint 0 and an ACK status by hand, like the transfers ControlTransfer builds.
    UsbItem* refusedAttempt = s.host.Item(ItemControlTransfer, {setup, refused, s.host.Out({0x02}), s.host.In({})});
    refusedAttempt->endpoint = 0;
    refusedAttempt->status = PidAck;
    s.host.LosePayload(lostReport);
    // children[1] is the data stage, after the setup.
    s.host.LosePayload(lostRequest->children[1]);
    s.host.LosePayload(refused);
    s.Run({descriptor, naks, lostReport, keptReport, lostRequest, refusedAttempt});
    ASSERT_EQ(s.out.size(), 5u);
    // Both items with lost data show one item in a group titled by the decoder, and
    // NotifyPayloadLost answers 1 for them.
    for (const auto& [item, title] : {std::pair{s.out[1], "Input report"}, {s.out[3], "Transfer"}}) {
        const auto groups = s.Detail(item);
        ASSERT_EQ(groups.size(), 1u) << title;
        EXPECT_EQ(groups[0].name, title);
        ASSERT_EQ(groups[0].items.size(), 1u) << title;
        EXPECT_EQ(groups[0].items[0].value, kPayloadLostText) << title;
        EXPECT_EQ(s.decoder->OnNotify(NotifyPayloadLost, item, 0), 1) << title;
    }
    EXPECT_EQ(s.Detail(s.out[2]).at(0).items.size(), 15u) << "the whole report still shows its fields";
    const auto request = s.Detail(s.out[4]);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].name, "Output report");
    // The NAKed attempt lost its bytes, but the retry carries 0x02, so CapsLock still reads 1.
    EXPECT_EQ(request[0].items.at(1).value, "1") << "CapsLock from the retry";
    EXPECT_EQ(s.decoder->OnNotify(NotifyPayloadLost, s.out[4], 0), 0) << "the refused attempt is no data";
}

// A report shows its last transaction and a request its data stage: a NAKed
// try or a status stage whose payload the capture lacks leaves their data
// whole; a data packet that lacks it says so.
TEST(HidDetail, OnlyTheDataAReportOrRequestShowsCanLoseItsPayload)
{
    const Bytes keys = {0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
    // Payload is always lost on the NAK run and on the SET_REPORT status stage. Only when dataLost
    // is set are the report's data transaction and the request's data stage lost too.
    for (const bool dataLost : {false, true}) {
        SCOPED_TRACE(dataLost ? "data lost" : "data whole");
        Session s;
        UsbItem* descriptor = s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard);
        UsbItem* naks = s.host.NakRun(ItemInTransaction, 2);
        UsbItem* in = s.host.In(keys);
        UsbItem* setReport = s.host.ControlTransfer(SetupBytes(0x21, 0x09, 0x0200, 0, 1), {0x02});
        s.host.LosePayload(naks);
        s.host.LosePayload(setReport->children.back());
        if (dataLost) {
            s.host.LosePayload(in);
            s.host.LosePayload(setReport->children[1]);
        }
        s.Run({descriptor, naks, in, setReport});
        ASSERT_EQ(s.out.size(), 3u);
        UsbItem* report = s.out[1];
        UsbItem* request = s.out[2];
        ASSERT_EQ(report->type, TypeInputReport);
        // The report is the NAK run plus the IN that ended it.
        ASSERT_EQ(report->children.size(), 2u);
        ASSERT_EQ(request->type, TypeClassRequest);
        for (const auto& [item, title] : {std::pair{report, "Input report"}, {request, "Output report"}}) {
            SCOPED_TRACE(title);
            EXPECT_EQ(s.decoder->OnNotify(NotifyPayloadLost, item, 0), dataLost ? 1 : 0);
            const auto groups = s.Detail(item);
            ASSERT_EQ(groups.size(), 1u);
            if (dataLost) {
                // A lost report keeps its own title, while a request with lost data falls back to
                // the plain transfer group.
                EXPECT_EQ(groups[0].name, item == report ? "Input report" : "Transfer");
                ASSERT_EQ(groups[0].items.size(), 1u);
                EXPECT_EQ(groups[0].items[0].value, kPayloadLostText);
            } else {
                EXPECT_EQ(groups[0].name, title);
                EXPECT_GT(groups[0].items.size(), 1u) << "its fields";
            }
        }
        // GetData gives 0 when the data it would copy was lost.
        EXPECT_EQ(s.decoder->GetData(report, nullptr, 0), dataLost ? 0 : 8);
        EXPECT_EQ(s.decoder->GetData(request, nullptr, 0), dataLost ? 0 : 1);
        // A setup the capture lacks is the row's loss: its request is not known.
        s.host.LosePayload(request->children[0]);
        EXPECT_EQ(s.decoder->OnNotify(NotifyPayloadLost, request, 0), 1);
        // Nor with a setup cut short, whose stages cannot be told apart: each
        // counts, but its status stage's zero-length packet lost no data.
        s.host.LosePayload(request->children[0], false);
        // A setup cut to one byte keeps its type but loses the request. The stages then all count,
        // except that the zero-length status stage has nothing to lose. The answer thus depends
        // only on the data stage.
        s.host.SetPayload(request->children[0], {0x21});
        EXPECT_EQ(s.decoder->OnNotify(NotifyPayloadLost, request, 0), dataLost ? 1 : 0);
        s.host.SetPayload(request->children.back(), {0x00});
        // One byte in the status stage makes it a stage with data that can be lost, so the answer
        // becomes 1.
        EXPECT_EQ(s.decoder->OnNotify(NotifyPayloadLost, request, 0), 1) << "a stage with a byte";
    }
}

// A report-descriptor read whose later packets the capture lacks would lay
// out only the fields of its first bytes: it is no layout, and says so.
TEST(HidDetail, AReportDescriptorReadCutShortIsNoLayout)
{
    Session s;
    UsbItem* read = s.host.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse, 8);
    // children[0] is the setup and children[1..4] the first four 8-byte data packets. children[5]
    // is the fifth, so bytes 32 onward are lost.
    s.host.LosePayload(read->children[5]);  // the first 32 bytes lay out the buttons
    s.Run({read, s.host.In({1, 2, 3})});
    ASSERT_EQ(s.out.size(), 2u);
    // A cut-short read gives no reports at all, not a partial layout.
    EXPECT_TRUE(s.decoder->Descriptor()->Reports().empty());
    EXPECT_TRUE(s.Detail(s.out[1]).empty()) << "no layout to read the report with";
    const auto listing = s.Detail(s.out[0]);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].items.at(0).value, kPayloadLostText);
}

TEST(HidDetail, TheSetupTransactionOfARequest)
{
    Session s;
    // wValue 0x0100 puts a duration byte of 1 in the high byte, and 1 × 4 ms gives the 4 ms shown.
    UsbItem* transfer = s.host.ControlTransfer(SetupBytes(0x21, 0x0A, 0x0100, 0, 0));
    s.Run({transfer});
    const auto groups = s.Detail(transfer->children[0]);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Setup request");
    ASSERT_EQ(groups[0].items.size(), 7u);
    EXPECT_EQ(groups[0].items[4].value, "Duration = 4 ms");
    EXPECT_EQ(groups[0].items[4].tip, "Duration = 4 ms");
    // The seventh item, wLength, starts at byte 6, which is bit 48.
    EXPECT_EQ(groups[0].items[6].offset, 48);
}

TEST(HidDetail, AForwardedGroupDescribesItsTransfer)
{
    Session s;
    // The held run wraps the descriptor transfer. The row, data and detail of the group must all
    // come from the transfer inside it.
    s.Run({s.host.NakRun(ItemInTransaction, 1), s.host.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse)});
    ASSERT_EQ(s.out.size(), 1u);
    EXPECT_EQ(s.Row(s.out[0]).name, "GetDescriptor ( Report )");
    EXPECT_EQ(s.decoder->GetData(s.out[0], nullptr, 0), int32_t(kBootMouse.size()));
    const auto groups = s.Detail(s.out[0]);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0].name, "HID Report Descriptor");
}

TEST(HidDetail, TheDescriptorIsFoundBesideTheReportOnceAndByAddress)
{
    // Decoded elsewhere (as after a project is opened): this decoder never
    // saw the descriptor, so it looks beside the item, once.
    CFakeHost host;
    // A keyboard descriptor from address 7 sits beside the items, ahead of the mouse's own
    // descriptor at address 3.
    host.SetDevice(7, 0);
    UsbItem* otherDevice = host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard);
    host.SetDevice(3, 0);
    UsbItem* own = host.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse);
    UsbItem* report = host.In({0x01, 0x02, 0x03});
    std::unique_ptr<UsbItem> rootItem_ = std::make_unique<UsbItem>();
    UsbItem& root = *rootItem_;
    for (UsbItem* item : {otherDevice, own}) root.Append(item);
    Decoder producer = MakeDecoder(host);
    // A separate decoder produces the report, so the describing decoder below has seen no
    // descriptor.
    UsbItem* input = producer->OnTransaction(report);
    root.Append(input);

    Decoder decoder = MakeDecoder(host);
    std::string xml;
    // The describing decoder must find the descriptor among the report's siblings and choose the
    // one from the report's own address. That is the mouse, with its six fields.
    ASSERT_EQ(decoder->GetDetail(input, xml), 1);
    const auto groups = ReadDetail(xml);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].items.size(), 6u) << "the mouse's layout, not the other device's keyboard";

    Decoder lonely = MakeDecoder(host);
    std::unique_ptr<UsbItem> bareItem_ = std::make_unique<UsbItem>();
    UsbItem& bare = *bareItem_;
    // Fifty class requests and no descriptor, so the search finds nothing.
    for (int i = 0; i < 50; ++i) bare.Append(host.ControlTransfer(SetupBytes(0x21, 0x0A, 0, 0, 0)));
    UsbItem* alone = producer->OnTransaction(host.In({1}));
    bare.Append(alone);
    lonely->GetDetail(alone, xml);
    // After the first lookup, later details of the same report must not search the siblings again:
    // fewer than 10 more data calls over two repeats.
    const uint64_t calls = host.DataCalls();
    lonely->GetDetail(alone, xml);
    lonely->GetDetail(alone, xml);
    EXPECT_LT(host.DataCalls() - calls, 10u) << "no search on every selection";
    // The roots are detached from their children before the items are freed, so they no longer
    // point at freed items.
    root.children.clear();
    bare.children.clear();
    host.FreeDecoderItems({input, alone});
}

TEST(HidDetail, RepeatedDescriptorsDoNotGrowTheLayouts)
{
    Session s;
    std::vector<UsbItem*> items;
    // Five copies of the same descriptor must replace the layout, not add to it: still 32 items
    // and 2 reports.
    for (int i = 0; i < 5; ++i) items.push_back(s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard));
    s.Run(items);
    EXPECT_EQ(s.decoder->Descriptor()->Items().size(), 32u);
    EXPECT_EQ(s.decoder->Descriptor()->Reports().size(), 2u);
    EXPECT_EQ(s.decoder->Descriptor()->Reports()[0].fields.size(), 15u);
}

TEST(HidDetail, EachReportReadsWithTheDescriptorInForceAtIt)
{
    // The interface changes its descriptor between two reports (a device
    // enumerated again in another mode): each report keeps its own layout.
    Session s;
    const Bytes report = {0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The reports come before the keyboard descriptor, after it, and after the first mouse
    // descriptor.
    s.Run({s.host.In(report), s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard),
           s.host.In(report), s.host.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse),
           s.host.In(report), s.host.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse)});
    std::vector<size_t> fields;
    for (UsbItem* item : s.out)
        if (item->type == TypeInputReport) fields.push_back(s.Detail(item).at(0).items.size());
    // The first report, decoded before any descriptor, takes the keyboard's 15 fields. The second
    // also gets 15, and the third, after the mouse descriptor, gets the mouse's 6.
    EXPECT_EQ(fields, (std::vector<size_t>{15, 15, 6})) << "one before all takes the first descriptor";
    EXPECT_EQ(s.decoder->Descriptor()->Reports()[0].fields.size(), 6u);
}

// Later descriptors for the interface arrive on the worker while the UI
// thread describes: every detail is whole and keeps its own layout.
TEST(HidDetail, DescriptorsTakenWhileADetailIsRead)
{
    Session s;
    UsbItem* keyboard = s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard);
    s.Run({keyboard, s.host.In({0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00})});
    UsbItem* report = s.out.back();
    std::vector<UsbItem*> later;
    // Even indexes are mouse descriptors and odd ones keyboard. later[0] is therefore a mouse
    // transfer, and the last one taken, index 199, is a keyboard.
    for (int i = 0; i < 200; ++i)
        later.push_back(i % 2 ? s.host.ControlTransfer(ReportDescriptorSetup(kBootKeyboard), kBootKeyboard)
                              : s.host.ControlTransfer(ReportDescriptorSetup(kBootMouse), kBootMouse));
    // The worker decodes the later transfers while this thread keeps describing. The report's
    // layout and each transfer's listing must stay intact throughout.
    std::thread worker([&] {
        for (UsbItem* transfer : later) s.decoder->OnTransaction(transfer);
    });
    for (int i = 0; i < 100; ++i) {
        const auto groups = s.Detail(report);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].items.size(), 15u) << "the keyboard's layout, in force at the report";
        const auto listing = s.Detail(later[0]);
        ASSERT_FALSE(listing.empty());
        // later[0] is the mouse descriptor, whose listing has 26 items.
        EXPECT_EQ(listing[0].items.size(), 26u) << "a transfer lists its own descriptor";
    }
    worker.join();
    // Index 199 is a keyboard descriptor, so the layout in force ends with the keyboard's 32
    // items.
    EXPECT_EQ(s.decoder->Descriptor()->Items().size(), 32u) << "the last one taken";
}

// A capture started after the device enumerated: no report descriptor in
// it. The UI thread describes a report while the worker still decodes and
// grows the level the report lies in, as the list does.
TEST(HidDetail, AReportDescribedWhileItsLevelGrows)
{
    Session s;
    std::vector<UsbItem*> reports;
    // Each report has three bytes and a changing second byte; none is preceded by a descriptor.
    for (int i = 0; i < 20000; ++i) reports.push_back(s.host.In({0x01, uint8_t(i), 0x03}));
    std::unique_ptr<UsbItem> level = std::make_unique<UsbItem>();
    // Atomic, so the worker's first report is seen by this thread once it is set.
    std::atomic<UsbItem*> first = nullptr;
    std::thread worker([&] {
        for (UsbItem* item : reports) {
            UsbItem* out = s.decoder->OnTransaction(item);
            if (!out) continue;
            s.out.push_back(out);
            // The worker appends to the level while this thread's detail lookup may walk it for a
            // descriptor.
            level->Append(out);
            if (!first) first = out;
        }
    });
    while (!first) std::this_thread::yield();
    // With no descriptor anywhere in the capture, the report shows no fields, however often it is
    // described.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.Detail(first).empty()) << "no layout to read it with";
    worker.join();
    // With no NAK runs, every IN comes out as its own report.
    EXPECT_EQ(s.out.size(), reports.size());
    // The level is detached from the reports before the Session frees them.
    level->children.clear();
}

}  // namespace
