/*
 * Fakes the packet parser for class-decoder tests. Make numbers each new UsbItem and stores an
 * Entry (list row, payload bytes, loss and read-failure state) in entries_, keyed by the item
 * pointer; made_ keeps the item until the destructor frees it. Transaction, NakRun,
 * ControlTransfer and Item build on Make. The IDecode slots answer from entries_: Summarize,
 * GetData through Read, GetDetail, GetImageList and OnNotify. LosePayload and FailReads set an
 * entry's state, which Read spends and updates on each read and OnNotify reports; Feed and
 * DescribeTree drive a decoder and print what it hands back.
 */
#include "CFakeHost.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "SetupPacket.h"

namespace orvane {

namespace {

// Picks the IN endpoint for the plain IN transaction and both split IN forms; every other type
// goes to the OUT endpoint.
bool IsInLike(uint16_t type)
{
    return type == ItemInTransaction || type == ItemSsplitIn || type == ItemCsplitIn;
}

// Types without a case, a control transfer's among them, get "item N", e.g. type 20 gives "item
// 20".
std::string TypeName(uint16_t type)
{
    switch (type) {
    case ItemInTransaction: return "IN transaction";
    case ItemOutTransaction: return "OUT transaction";
    case ItemSetupTransaction: return "SETUP transaction";
    case ItemPingTransaction: return "PING transaction";
    case ItemNakGroup: return "NAKed transactions";
    default: return "item " + std::to_string(type);
    }
}

// The parser's status cell: the handshake PID's result code.
int32_t StatusOf(uint8_t pid) { return pid == kNone ? -1 : int32_t(pid >> 2); }

// GetImageList returns this empty list for each host-made item up to the control-transfer type, so
// a non-null answer means the host claims the item.
const ImageList kNoIcons{};

}  // namespace

// Each made item is deleted once here; its children list is emptied first, so deleting one item is
// not handed items that made_ or a decoder also holds.
CFakeHost::~CFakeHost()
{
    for (UsbItem* item : made_) {
        item->children.clear();
        delete item;
    }
}

// Only items made afterwards take these values; earlier items and rows keep theirs.
void CFakeHost::SetDevice(uint8_t address, uint8_t interface, int32_t speed)
{
    address_ = address;
    interface_ = interface;
    speed_ = speed;
}

void CFakeHost::SetEndpoints(uint8_t in, uint8_t out)
{
    in_ = in;
    out_ = out;
}

// Takes the next record number and builds the row from the current device settings. The row and
// payload go into entries_, which is what Made, Payload and Row look up, and the item goes into
// made_.
UsbItem* CFakeHost::Make(uint16_t type, uint8_t endpoint, uint8_t status, std::vector<uint8_t> payload)
{
    auto* item = new UsbItem(type, nextRecord_++);
    item->address = address_;
    item->endpoint = endpoint;
    item->interface = interface_;
    item->status = status;
    Entry entry;
    entry.row.name = TypeName(type);
    entry.row.address = address_;
    entry.row.endpoint = endpoint;
    // A missing interface (kNone) shows as -1 in the row.
    entry.row.interface = interface_ == kNone ? -1 : interface_;
    entry.row.status = StatusOf(status);
    entry.row.speed = speed_;
    // A NAKed or unanswered transaction carries no data packet.
    const bool carries = status != PidNak && status != PidStall && type >= ItemInTransaction && type <= ItemCsplitIn;
    // Size -1 marks a row with no data packet. SetPayload keeps it at -1.
    entry.row.size = carries ? int32_t(payload.size()) : -1;
    // Record 4, for example, is stamped at 4000 ticks.
    entry.row.time = int64_t(item->firstRecord) * 1000;
    entry.row.duration = 500;
    entry.payload = std::move(payload);
    entries_.emplace(item, std::move(entry));
    made_.push_back(item);
    return item;
}

UsbItem* CFakeHost::Transaction(uint16_t type, uint8_t status, std::vector<uint8_t> payload)
{
    return Make(type, IsInLike(type) ? in_ : out_, status, std::move(payload));
}

// With count 0, Item has no member to take an endpoint from and falls back to out_. The run's
// endpoint and its row are therefore set here from the member type.
UsbItem* CFakeHost::NakRun(uint16_t type, uint32_t count)
{
    std::vector<UsbItem*> members;
    for (uint32_t i = 0; i < count; ++i) members.push_back(Transaction(type, PidNak));
    UsbItem* run = Item(ItemNakGroup, members, PidNak);
    run->endpoint = IsInLike(type) ? in_ : out_;
    Row(run)->endpoint = run->endpoint;
    return run;
}

// Builds SETUP, the data packets, then a zero-length status stage in the opposite direction, all
// on endpoint 0, and groups them with Item. Example: 100 data bytes at packetSize 64 give stages
// of 64 and 36 bytes, so four children in all.
UsbItem* CFakeHost::ControlTransfer(std::span<const uint8_t> setup, std::vector<uint8_t> data, uint32_t packetSize)
{
    // Bit 0x80 of the first setup byte makes the data stage IN; an empty setup counts as OUT.
    const bool in = !setup.empty() && (setup[0] & 0x80);
    std::vector<UsbItem*> stages;
    stages.push_back(Make(ItemSetupTransaction, 0, PidAck, std::vector<uint8_t>(setup.begin(), setup.end())));
    // A packet size of 0 would never advance the loop below, so it becomes 64.
    if (packetSize == 0) packetSize = 64;
    for (size_t at = 0; at < data.size(); at += packetSize) {
        const size_t end = std::min(data.size(), at + packetSize);
        std::vector<uint8_t> piece(data.begin() + long(at), data.begin() + long(end));
        stages.push_back(Make(in ? ItemInTransaction : ItemOutTransaction, 0, PidAck, std::move(piece)));
    }
    stages.push_back(Make(in ? ItemOutTransaction : ItemInTransaction, 0, PidAck, {}));
    UsbItem* transfer = Item(ItemControlTransfer, stages);
    transfer->endpoint = 0;
    // As the parser: the handshake of the last stage.
    transfer->status = stages.back()->status;
    // The standard-request decoder places a request to an interface there.
    if (setup.size() >= 6 && (setup[0] & 0x1F) == SetupPacket::RecipientInterface) {
        transfer->interface = setup[4];
        stages.front()->interface = setup[4];
    }
    return transfer;
}

// The group keeps a record number of its own but reports its first member's. Example: members #1
// to #3 give a group numbered 4 that reports first record 1 and time 1000.
UsbItem* CFakeHost::Item(uint16_t type, std::vector<UsbItem*> children, uint8_t status, std::vector<uint8_t> payload)
{
    // The item comes first in time, so it takes its first member's record.
    const uint32_t first = children.empty() ? nextRecord_ : children.front()->firstRecord;
    UsbItem* item = Make(type, children.empty() ? out_ : children.front()->endpoint, status, std::move(payload));
    item->firstRecord = first;
    Entry& entry = entries_.at(item);
    entry.row.time = int64_t(first) * 1000;
    // The whole row is copied from the first child, so status, size, address and endpoint are the
    // child's, not Make's; only the name is set back to this type.
    if (!children.empty()) entry.row = entries_.at(children.front()).row;
    entry.row.name = TypeName(type);
    // Append links each child to the group as its parent.
    for (UsbItem* child : children) item->Append(child);
    return item;
}

// Unknown items are ignored. A row with size -1 keeps it; any other row takes the new length.
void CFakeHost::SetPayload(const UsbItem* item, std::vector<uint8_t> payload)
{
    auto it = entries_.find(item);
    if (it == entries_.end()) return;
    if (it->second.row.size >= 0) it->second.row.size = int32_t(payload.size());
    it->second.payload = std::move(payload);
}

void CFakeHost::LosePayload(const UsbItem* item, bool lost)
{
    if (auto it = entries_.find(item); it != entries_.end()) {
        it->second.lost = lost;
        // Clearing unread means OnNotify leaves the caller's text alone for a loss set this way,
        // unlike a loss caused by FailReads.
        it->second.unread = false;
    }
}

void CFakeHost::FailReads(const UsbItem* item, uint32_t failing, uint32_t working)
{
    if (auto it = entries_.find(item); it != entries_.end()) {
        it->second.failing = failing;
        it->second.working = working;
        // Each call restarts the count FailedReads reports.
        it->second.failed = 0;
    }
}

uint32_t CFakeHost::FailedReads(const UsbItem* item) const
{
    auto it = entries_.find(item);
    return it == entries_.end() ? 0 : it->second.failed;
}

// A plain item counts as lost only while flagged and still holding bytes, so a lost zero-length
// payload is not reported. A control transfer is lost when any non-NAKed stage is, the SETUP
// included.
bool CFakeHost::Lost(const UsbItem* item) const
{
    auto it = entries_.find(item);
    if (it == entries_.end()) return false;
    if (item->type != ItemControlTransfer) return it->second.lost && !it->second.payload.empty();
    for (const UsbItem* stage : item->children)
        if (stage->status != PidNak && Lost(stage)) return true;
    return false;
}

// Answers 1 only for NotifyPayloadLost on a lost item. When param is non-zero and the loss came
// from failed reads, the char pointer at param is set to kPayloadUnreadText. For a control
// transfer the text is set only if every lost stage was lost through failed reads.
int32_t CFakeHost::OnNotify(int32_t code, void* arg, intptr_t param)
{
    const auto* item = static_cast<const UsbItem*>(arg);
    if (code != NotifyPayloadLost || !Lost(item)) return 0;
    // As the parser's: a transfer's text is the ring's when a stage's is.
    bool unread = entries_.at(item).unread;
    if (item->type == ItemControlTransfer) {
        unread = true;
        for (const UsbItem* stage : item->children)
            if (stage->status != PidNak && Lost(stage)) unread &= entries_.at(stage).unread;
    }
    if (param && unread) *reinterpret_cast<const char**>(param) = kPayloadUnreadText;
    return 1;
}

const std::vector<uint8_t>* CFakeHost::Payload(const UsbItem* item) const
{
    auto it = entries_.find(item);
    return it == entries_.end() ? nullptr : &it->second.payload;
}

// The pointer stays valid as more items are made, because unordered_map keeps its elements in
// place when it inserts.
ItemSummary* CFakeHost::Row(const UsbItem* item)
{
    auto it = entries_.find(item);
    return it == entries_.end() ? nullptr : &it->second.row;
}

void CFakeHost::FreeDecoderItems(const std::vector<UsbItem*>& items)
{
    // Iterative and by identity: a decoder's tree may hold an item twice by fault,
    // and freeing it twice must not be the test's own crash.
    std::unordered_set<UsbItem*> doomed;
    std::vector<UsbItem*> stack(items.begin(), items.end());
    while (!stack.empty()) {
        UsbItem* item = stack.back();
        stack.pop_back();
        // The walk skips nulls and repeats and stops at any host-made item, so nothing at or below
        // one is freed.
        if (!item || Made(item) || !doomed.insert(item).second) continue;
        for (UsbItem* child : item->children) stack.push_back(child);
    }
    for (UsbItem* item : doomed) {
        // Children are cleared first, so deleting a decoder item does not go on through host items
        // it holds.
        item->children.clear();
        delete item;
    }
}

int32_t CFakeHost::Summarize(UsbItem* item, ItemSummary* out)
{
    auto it = entries_.find(item);
    // The parser knows its own types only, also on an item a decoder retyped.
    if (!out || it == entries_.end() || item->type > ItemControlTransfer) return 0;
    *out = it->second.row;
    // A non-control host item answers its stored row as it stands, with 1.
    if (item->type != ItemControlTransfer) return 1;
    // As the parser: the request is the interface decoder's unless standard and
    // not addressed to an interface.
    out->status = StatusOk;
    // Sums the data stages: children from index 1 on, skipping SETUP, NAKed stages and rows of
    // size 0 or less. Example: stages of 64 and 36 bytes plus a zero-length status give 100.
    int32_t size = 0;
    for (uint32_t i = 1; i < item->children.size(); ++i) {
        const ItemSummary* row = Row(item->children[i]);
        if (row && item->children[i]->status != PidNak && row->size > 0) size += row->size;
    }
    out->size = size;
    const auto setup = SetupPacket::FetchOfTransfer(this, item);
    // The row is already written when no SETUP is found, but the answer is still 0.
    if (!setup) return 0;
    out->name = "Request " + std::to_string(setup->bRequest);
    // The direction bit gives icon 24 for host-to-device and 25 for device-to-host.
    out->icon = 24 + (setup->bmRequestType >> 7);
    return setup->IsStandard() && setup->RequestRecipient() != SetupPacket::RecipientInterface ? 1 : 0;
}

int32_t CFakeHost::GetData(UsbItem* item, uint8_t* buffer, uint32_t capacity) { return Read(item, buffer, capacity, true); }

// Every call is counted, stage recursion included. asked is true only for direct GetData calls, so
// only those reach a stage's failed count.
int32_t CFakeHost::Read(UsbItem* item, uint8_t* buffer, uint32_t capacity, bool asked)
{
    ++dataCalls_;
    auto it = entries_.find(item);
    if (it == entries_.end()) return -1;
    // Copies the stages after SETUP into the buffer back to back and sums the full lengths they
    // report, stopping after a lost stage. Example: stages of 64 and 36 bytes with capacity 50
    // copy 50 bytes and answer 100; the second stage gets a null buffer.
    if (item->type == ItemControlTransfer) {
        uint32_t total = 0;
        for (uint32_t i = 1; i < item->children.size(); ++i) {
            UsbItem* child = item->children[i];
            if (child->status == PidNak) continue;
            const uint32_t room = capacity > total ? capacity - total : 0;
            const int32_t n = Read(child, buffer && room ? buffer + total : nullptr, room, false);
            if (n > 0) total += uint32_t(n);
            if (Lost(child)) break;
        }
        return int32_t(total);
    }
    // Items a decoder retyped beyond the parser's own types are refused with -1.
    if (item->type > ItemControlTransfer) return -1;
    Entry& entry = it->second;
    // Working reads are spent first. After them each read fails, spends one failing unless it is
    // kEveryRead, and marks the payload lost and unread. Example: FailReads(x, 1, 2) lets two
    // reads work, fails the third and lets the fourth work again.
    if (entry.failing && !entry.working) {
        if (entry.failing != kEveryRead) --entry.failing;
        entry.failed += asked;
        entry.lost = entry.unread = true;
        return 0;
    }
    if (entry.working) --entry.working;
    // As the analyser's: a read that works tells the payload whole again.
    if (entry.unread) entry.lost = entry.unread = false;
    // A payload lost through LosePayload gives 0 bytes.
    if (entry.lost) return 0;
    const std::vector<uint8_t>& bytes = it->second.payload;
    const size_t n = std::min<size_t>(capacity, bytes.size());
    if (buffer && n) {
        std::memcpy(buffer, bytes.data(), n);
        bytesCopied_ += n;
    }
    // Answers the full payload length whatever the capacity, as a partial read must.
    return int32_t(bytes.size());
}

// Claims host items up to the control-transfer type. A control transfer or SETUP is claimed only
// when its setup packet is found and is a standard request; the detail is then an empty groups
// document.
int32_t CFakeHost::GetDetail(UsbItem* item, std::string& xml)
{
    if (!Made(item) || item->type > ItemControlTransfer) return 0;
    if (item->type == ItemControlTransfer || item->type == ItemSetupTransaction) {
        const auto setup = item->type == ItemControlTransfer ? SetupPacket::FetchOfTransfer(this, item)
                                                               : SetupPacket::Fetch(this, item);
        if (!setup || !setup->IsStandard()) return 0;
    }
    xml = "<groups/>";
    return 1;
}

const ImageList* CFakeHost::GetImageList(UsbItem* item)
{
    return Made(item) && item->type <= ItemControlTransfer ? &kNoIcons : nullptr;
}

// Keeps each non-null return in order; the final null call flushes anything the decoder still
// holds.
std::vector<UsbItem*> Feed(IDecodeClass& decoder, std::span<UsbItem* const> items)
{
    std::vector<UsbItem*> out;
    for (UsbItem* item : items)
        if (UsbItem* r = decoder.OnTransaction(item)) out.push_back(r);
    if (UsbItem* rest = decoder.OnTransaction(nullptr)) out.push_back(rest);
    return out;
}

// Host items print as type#record and stop the descent. Decoder items print their type and
// children, e.g. "300(1#4 1#5)".
std::string DescribeTree(const CFakeHost& host, const UsbItem* item)
{
    if (!item) return "null";
    if (host.Made(item)) return std::to_string(item->type) + "#" + std::to_string(item->firstRecord);
    std::string s = std::to_string(item->type) + "(";
    for (uint32_t i = 0; i < item->children.size(); ++i) s += (i ? " " : "") + DescribeTree(host, item->children[i]);
    return s + ")";
}

std::string DescribeTree(const CFakeHost& host, std::span<UsbItem* const> items)
{
    std::string s;
    for (const UsbItem* item : items) s += (s.empty() ? "" : " ") + DescribeTree(host, item);
    return s;
}

}  // namespace orvane
