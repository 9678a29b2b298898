// The writer/reader forms, message ids, and the synchronised-state wire forms of a component.
#include <gtest/gtest.h>

#include <set>

#include "tests/platform/net/NetFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const net::NetworkWriter& w) {
    return w.ToVector();
}

// A text starts with a 16-bit little-endian prefix holding its length plus one, which leaves 0
// free for an absent text. "Run" has 3 bytes, so its prefix is 4, sent as 04 00, and the reader
// ends at position 5.
TEST(NetReader, TextPrefixesAndBounds) {
    struct Case {
        const char* what;
        Bytes data;
        bool ok;
        std::optional<std::string> text;
        // Used only when ok is true; a failed read is held to position 0 instead.
        size_t positionAfter;
    };
    // In the failing cases, a prefix of 5 claims 4 bytes where 3 follow, and 02 80 is 0x8002, a
    // claim of 32769 bytes.
    const Case cases[] = {
        {"absent", {0x00, 0x00}, true, std::nullopt, 2},
        {"empty", {0x01, 0x00}, true, std::string(), 2},
        {"three letters", {0x04, 0x00, 'R', 'u', 'n'}, true, std::string("Run"), 5},
        {"prefix runs past the end", {0x05, 0x00, 'R', 'u', 'n'}, false, std::nullopt, 0},
        {"prefix above the limit", {0x02, 0x80}, false, std::nullopt, 0},
        {"half a prefix", {0x04}, false, std::nullopt, 0},
        {"nothing", {}, false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        net::NetworkReader r(c.data);
        if (c.ok) {
            EXPECT_EQ(r.ReadString(), c.text) << c.what;
            EXPECT_EQ(r.Position(), c.positionAfter) << c.what;
        } else {
            EXPECT_THROW(r.ReadString(), net::ReadError) << c.what;
            // The prefix must not stay consumed when the text behind it cannot be read.
            EXPECT_EQ(r.Position(), 0u) << c.what << ": a failed read moves nothing";
        }
    }
}

TEST(NetReader, VariableLengthNumbers) {
    struct Case {
        Bytes data;
        std::optional<uint32_t> value;  // nullopt: a read error
    };
    // Each byte carries 7 bits, lowest group first, and a set top bit says that another byte
    // follows. 80 01 is therefore 0 plus 1 shifted by 7, or 128. The fifth byte starts at bit 28
    // and has room for four bits, so 0x0F is its largest value and 0x1F would set bit 32.
    const Case cases[] = {
        {{0x00}, 0u},
        {{0x7F}, 127u},
        {{0x80, 0x01}, 128u},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, std::nullopt},        // above 32 bits
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::nullopt},  // more than 5 bytes
        {{0x80}, std::nullopt},                                // runs past the end
    };
    for (const Case& c : cases) {
        net::NetworkReader r(c.data);
        if (c.value) {
            EXPECT_EQ(r.ReadVarUInt32(), *c.value);
            net::NetworkWriter w;
            w.WriteVarUInt32(*c.value);
            // Writing must give back the same bytes, which ties the writer to the shortest
            // encoding: 127 takes one byte and 128 takes two.
            EXPECT_EQ(Of(w), c.data);
        } else {
            EXPECT_THROW(r.ReadVarUInt32(), net::ReadError);
            EXPECT_EQ(r.Position(), 0u);
        }
    }
}

TEST(NetReader, EveryReadIsBoundsChecked) {
    // One byte short of the smallest fixed-size reads in the table, a 32-bit number and bytes(4).
    const Bytes three = {1, 2, 3};
    const std::vector<std::pair<const char*, std::function<void(net::NetworkReader&)>>> reads = {
        {"u32", [](net::NetworkReader& r) { r.ReadUInt32(); }},
        {"u64", [](net::NetworkReader& r) { r.ReadUInt64(); }},
        {"float", [](net::NetworkReader& r) { r.ReadFloat(); }},
        {"vector3", [](net::NetworkReader& r) { r.ReadVector3(); }},
        {"quaternion", [](net::NetworkReader& r) { r.ReadQuaternion(); }},
        {"bytes(4)", [](net::NetworkReader& r) { r.ReadBytes(4); }},
        {"bytes and size", [](net::NetworkReader& r) { r.ReadBytesAndSize(); }},
    };
    for (auto& [what, read] : reads) {
        // A fresh reader for each entry, so that every read starts with all three bytes in front
        // of it.
        net::NetworkReader r(three);
        EXPECT_THROW(read(r), net::ReadError) << what;
    }
    // A byte count that claims more than is there.
    Bytes counted = {0xFF, 0xFF, 0xFF, 0x7F, 1};
    net::NetworkReader r(counted);
    // The claimed size has to be held against what remains before any of it is taken.
    EXPECT_THROW(r.ReadBytesAndSize(), net::ReadError);
}

TEST(NetWriter, LittleEndianValuesRoundTrip) {
    net::NetworkWriter w;
    w.WriteUInt16(0x1234);
    w.WriteInt32(-2);
    w.WriteBool(true);
    w.WriteFloat(1.5f);
    w.WriteVector3({1, 2, 3});
    // Fields follow each other without padding: 2 + 4 + 1 + 4 + 12 = 23 bytes. 1.5f is 0x3FC00000
    // and so appears as 00 00 C0 3F; the vector is three floats in the order x, y, z.
    EXPECT_EQ(Of(w), (Bytes{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x00,
                            0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40}));
    net::NetworkReader r(w.ToSpan());
    EXPECT_EQ(r.ReadUInt16(), 0x1234);
    EXPECT_EQ(r.ReadInt32(), -2);
    EXPECT_TRUE(r.ReadBool());
    // 1.5 and the vector's whole numbers are exact in a float, so plain equality is enough.
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    EXPECT_TRUE(r.ReadVector3() == (eng::Vector3{1, 2, 3}));
    EXPECT_EQ(r.Remaining(), 0u);
    // Any non-zero byte is true.
    Bytes b = {0x7F};
    net::NetworkReader rb(b);
    EXPECT_TRUE(rb.ReadBool());
}

TEST(NetWriter, TextLimit) {
    net::NetworkWriter w;
    // The largest text allowed: 32767 bytes plus the 2 of the prefix give position 32769. The
    // temporary string lives until the call has returned, so the view stays valid.
    w.WriteString(std::string_view(std::string(32767, 'a')));
    EXPECT_EQ(w.Position(), 32769u);
    net::NetworkReader r(w.ToSpan());
    EXPECT_EQ(r.ReadString()->size(), 32767u);
    net::NetworkWriter tooLong;
    EXPECT_THROW(tooLong.WriteString(std::string_view(std::string(32768, 'a'))), net::WriteError);
    // The length is checked before the prefix is written, so a refused text leaves nothing half
    // written in the message.
    EXPECT_EQ(tooLong.Position(), 0u);
}

TEST(NetWriterPool, WritersAreReused) {
    const uint8_t* first = nullptr;
    {
        // Leaving this block gives the writer back to the pool; the Get below must come after it
        // to receive the same one.
        auto w = net::NetworkWriterPool::Get();
        w->WriteBytes(Bytes(100, 1));
        // Kept only to compare addresses; it is not read through once the writer has gone back.
        first = w->ToSpan().data();
    }
    auto again = net::NetworkWriterPool::Get();
    EXPECT_EQ(again->Position(), 0u);
    // As many bytes as the first time, so the buffer has no need to grow, which could move it and
    // change the address.
    again->WriteBytes(Bytes(100, 2));
    EXPECT_EQ(again->ToSpan().data(), first) << "the pooled writer keeps its buffer";
}

TEST(NetMessages, IdIsTheStableHashOfTheFullName) {
    // FNV-1a reference values.
    EXPECT_EQ(net::StableHash32(""), 0x811C9DC5u);
    // One step by hand: the start value 0x811C9DC5 is xored with 0x61, the code of 'a', and
    // multiplied by the FNV prime 0x01000193, keeping 32 bits.
    EXPECT_EQ(net::StableHash32("a"), 0xE40C292Cu);
    // The id comes from the full name with its prefix, so renaming a message changes what goes
    // over the wire, and both ends have to agree on it.
    EXPECT_EQ(net::Messages::Id<nettest::EchoMessage>(), net::StableHash16("nettest.EchoMessage"));
    EXPECT_EQ(net::Messages::Id<net::SpawnMessage>(), net::StableHash16("net.SpawnMessage"));
    EXPECT_EQ(net::Messages::NameOf(net::Messages::Id<net::SpawnMessage>()), "net.SpawnMessage");
}

// PairA and PairB have neither a Serialize nor a type name, so they are registered with a name and
// a pair of functions. They look alike but are different types, which is what the collision needs.
struct PairA {
    uint32_t v = 0;
};
struct PairB {
    uint32_t v = 0;
};

TEST(NetMessages, CollisionIsARegistrationError) {
    // Two names with the same 16-bit id.
    std::map<uint16_t, std::string> seen;
    std::string a, b;
    // Ends once a is set. There are 65536 possible ids, so at the latest the 65537th name repeats
    // one.
    for (int i = 0; a.empty(); ++i) {
        std::string name = "nettest.Collide" + std::to_string(i);
        // emplace leaves an existing entry alone and returns it, so when fresh is false,
        // it->second is the earlier name with the same id.
        auto [it, fresh] = seen.emplace(net::StableHash16(name), name);
        if (!fresh) {
            a = it->second;
            b = name;
        }
    }
    auto write = [](net::NetworkWriter& w, const auto& m) { w.WriteUInt32(m.v); };
    net::Messages::Register<PairA>(
        a, [write](net::NetworkWriter& w, const PairA& m) { write(w, m); },
        [](net::NetworkReader& r) { return PairA{r.ReadUInt32()}; });
    // Needs PairA to be registered first: a holds the id that b also hashes to, and a second type
    // must not take it over.
    EXPECT_THROW(net::Messages::Register<PairB>(
                     b, [write](net::NetworkWriter& w, const PairB& m) { write(w, m); },
                     [](net::NetworkReader& r) { return PairB{r.ReadUInt32()}; }),
                 net::RegistrationError);
    // The same type under the same name again is fine, and the pair form writes and reads.
    EXPECT_NO_THROW(net::Messages::Register<PairA>(
        a, [write](net::NetworkWriter& w, const PairA& m) { write(w, m); },
        [](net::NetworkReader& r) { return PairA{r.ReadUInt32()}; }));
    net::NetworkWriter w;
    net::Messages::Write(w, PairA{0xABCD});
    net::NetworkReader r(w.ToSpan());
    // Write puts the 16-bit id in front of the body and ReadBody expects it to be consumed
    // already, so the id is read first.
    EXPECT_EQ(r.ReadUInt16(), net::StableHash16(a));
    EXPECT_EQ(net::Messages::ReadBody<PairA>(r).v, 0xABCDu);
    // Every message of the package has an id of its own.
    std::set<uint16_t> ids = {
        net::Messages::Id<net::ReadyMessage>(),       net::Messages::Id<net::NotReadyMessage>(),
        net::Messages::Id<net::AddPlayerMessage>(),   net::Messages::Id<net::SceneMessage>(),
        net::Messages::Id<net::SpawnMessage>(),       net::Messages::Id<net::ObjectDestroyMessage>(),
        net::Messages::Id<net::EntityStateMessage>(), net::Messages::Id<net::CommandMessage>(),
        net::Messages::Id<net::RpcMessage>(),         net::Messages::Id<net::ChangeOwnerMessage>()};
    // The set drops duplicates, so a size below ten means that two of the messages share an id.
    EXPECT_EQ(ids.size(), 10u);
}

// A component with the variable layout of a transform's lock and parent id.
class LockProbe : public net::NetworkBehaviour {
  public:
    // The order of registration fixes both the order on the wire and the bit in the dirty mask:
    // parentId is bit 0 and locking bit 1. The members declared below are already constructed when
    // this body runs.
    LockProbe() {
        RegisterSyncVar(parentId);
        RegisterSyncVar(locking);
    }
    // The hook captures this, so it belongs to this one object. It appends to hooks, which is
    // constructed after parentId, so it must not run before construction is done.
    net::SyncVar<uint32_t> parentId{0, [this](const uint32_t& o, const uint32_t& n) {
                                        hooks.push_back(std::to_string(o) + "->" + std::to_string(n));
                                    }};
    net::SyncVar<bool> locking{false};
    std::vector<std::string> hooks;
};

TEST(NetSyncVars, FullAndDeltaWireForms) {
    LockProbe server, client;
    server.parentId = 7;
    server.locking = true;
    net::NetworkWriter full;
    server.OnSerialize(full, true);
    // The full form has no mask: every variable in registration order, here 7 as four bytes and
    // then true as one.
    EXPECT_EQ(Of(full), (Bytes{0x07, 0x00, 0x00, 0x00, 0x01}));
    // The delta below is meant to hold only what changes from here on, so the marks of the first
    // assignments have to go.
    server.ClearAllDirtyBits();

    server.locking = true;  // the same value marks nothing
    EXPECT_EQ(server.syncVarDirtyBits(), 0u);
    server.locking = false;
    EXPECT_EQ(server.syncVarDirtyBits(), 0x2u);
    net::NetworkWriter delta;
    EXPECT_TRUE(server.OnSerialize(delta, false));
    // A delta starts with the mask as eight little-endian bytes, here 0x2 for locking, and then
    // carries only the marked values: one byte for false, nothing for parentId.
    EXPECT_EQ(Of(delta), (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0x00}));

    net::NetworkReader rf(full.ToSpan());
    client.OnDeserialize(rf, true);
    EXPECT_EQ(client.parentId.get(), 7u);
    EXPECT_TRUE(client.locking.get());
    // Reading runs the hook with the old and the new value; locking has no hook and leaves no
    // trace here.
    EXPECT_EQ(client.hooks, (std::vector<std::string>{"0->7"}));
    net::NetworkReader rd(delta.ToSpan());
    client.OnDeserialize(rd, false);
    EXPECT_FALSE(client.locking.get());
    EXPECT_EQ(client.hooks.size(), 1u) << "parent id did not change: no hook";

    // A mask naming a variable the component does not have fails to read.
    Bytes bad = {0x04, 0, 0, 0, 0, 0, 0, 0, 0x01};
    net::NetworkReader rb(bad);
    // 0x04 is bit 2, a third variable, while LockProbe registers two.
    EXPECT_THROW(client.OnDeserialize(rb, false), net::ReadError);
}

TEST(NetSyncObjects, FullFormsAreByteExact) {
    net::SyncList<std::string> list;
    // Two items as a 32-bit count, "a" with prefix 2 and "bc" with prefix 3, then a 32-bit number
    // of changes the state already contains, here 1.
    const Bytes seedBytes = {0x02, 0, 0, 0, 0x02, 0x00, 'a', 0x03, 0x00, 'b', 'c', 0x01, 0, 0, 0};
    net::NetworkReader seed(seedBytes);
    list.OnDeserializeAll(seed);
    EXPECT_EQ(list.items(), (std::vector<std::string>{"a", "bc"}));
    net::NetworkWriter w;
    list.OnSerializeAll(w);
    // The items come back unchanged, but the closing number is 0: it is the list's own record of
    // changes, not the 1 it was given.
    EXPECT_EQ(Of(w), (Bytes{0x02, 0, 0, 0, 0x02, 0x00, 'a', 0x03, 0x00, 'b', 'c', 0, 0, 0, 0}))
        << "a client records nothing: no changes ahead";

    net::SyncDictionary<int32_t, std::string> dict;
    const Bytes seedDictBytes = {0x01, 0, 0, 0, 0x07, 0, 0, 0, 0x02, 0x00, 'x', 0, 0, 0, 0};
    net::NetworkReader seedDict(seedDictBytes);
    dict.OnDeserializeAll(seedDict);
    EXPECT_EQ(dict.TryGet(7), "x");
    net::NetworkWriter wd;
    dict.OnSerializeAll(wd);
    // Key 7 goes out as four bytes before its value. The seed already ended in 0, so this time the
    // bytes match it completely.
    EXPECT_EQ(Of(wd), (Bytes{0x01, 0, 0, 0, 0x07, 0, 0, 0, 0x02, 0x00, 'x', 0, 0, 0, 0}));

    // A count that claims more items than there are bytes fails to read and changes nothing.
    const Bytes hugeBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 'z'};
    net::NetworkReader huge(hugeBytes);
    EXPECT_THROW(list.OnDeserializeAll(huge), net::ReadError);
    // The items from the first read are still there, so the old contents may only be replaced once
    // the new ones are accepted.
    EXPECT_EQ(list.items(), (std::vector<std::string>{"a", "bc"}));
}

TEST(NetSyncObjects, DeltaFormsApplyEachOperationInOrder) {
    net::SyncList<int32_t> list;
    std::vector<std::string> seen;
    // Logs operation:index:old>new; the side that does not exist shows as 0.
    list.callback = [&](net::SyncOp op, int index, const int32_t& old, const int32_t& item) {
        seen.push_back(std::to_string(static_cast<int>(op)) + ":" + std::to_string(index) + ":" +
                       std::to_string(old) + ">" + std::to_string(item));
    };
    const Bytes listDelta = {0x05, 0,    0, 0,                    // five operations
                             0x00, 0x07, 0, 0, 0,                 // Add 7
                             0x02, 0,    0, 0, 0, 0x09, 0, 0, 0,  // Insert at 0: 9
                             0x03, 0x01, 0, 0, 0, 0x08, 0, 0, 0,  // Set 1 to 8
                             0x04, 0,    0, 0, 0,                 // RemoveAt 0
                             0x00, 0x06, 0, 0, 0};                // Add 6
    net::NetworkReader r(listDelta);
    // Every operation works on the result of the one before: [7], then [9, 7], [9, 8], [8] and [8,
    // 6]. In another order the indexes would point at other items.
    list.OnDeserializeDelta(r);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(list.items(), (std::vector<int32_t>{8, 6}));
    // An Add reports the index where the item landed: 0 for the first, 1 for the last.
    EXPECT_EQ(seen, (std::vector<std::string>{"0:0:0>7", "2:0:0>9", "3:1:7>8", "4:0:9>0", "0:1:0>6"}));

    net::SyncDictionary<int32_t, std::string> dict;
    std::vector<std::string> dictSeen;
    dict.callback = [&](net::SyncOp op, const int32_t& k, const std::string& v) {
        dictSeen.push_back(std::to_string(static_cast<int>(op)) + ":" + std::to_string(k) + "=" + v);
    };
    // The full state says one change is already in it: the first operation of the delta is skipped.
    const Bytes fullBytes = {0, 0, 0, 0, 0x01, 0, 0, 0};
    // No entries, then 1 for the changes already contained.
    net::NetworkReader full(fullBytes);
    dict.OnDeserializeAll(full);
    // The skipped operation still has to be read through, all 8 bytes of it, or the next one would
    // start in the middle of its key.
    const Bytes dictDelta = {0x04, 0,    0, 0,                      // four operations
                             0x00, 0x01, 0, 0, 0, 0x02, 0x00, 'x',  // Add 1 "x" (skipped)
                             0x00, 0x02, 0, 0, 0, 0x02, 0x00, 'y',  // Add 2 "y"
                             0x03, 0x02, 0, 0, 0, 0x02, 0x00, 'z',  // Set 2 "z"
                             0x05, 0x02, 0, 0, 0};                  // Remove 2
    net::NetworkReader rd(dictDelta);
    dict.OnDeserializeDelta(rd);
    EXPECT_EQ(rd.Remaining(), 0u);
    EXPECT_EQ(dict.size(), 0u);
    // Key 1 does not appear, as a skipped operation runs no callback. Remove reports the value
    // taken out, "z", not an empty one.
    EXPECT_EQ(dictSeen, (std::vector<std::string>{"0:2=y", "3:2=z", "5:2=z"}));

    // An unknown operation code, or arguments that run out, fail to read.
    for (const Bytes& bad : {Bytes{0x01, 0, 0, 0, 0x06}, Bytes{0x01, 0, 0, 0, 0x03, 0x01}}) {
        // The first input has operation code 6; the second is a Set with one byte where a
        // four-byte index or key should be. Each container gets its own reader, since the first
        // attempt may have moved the position.
        net::NetworkReader rb(bad);
        EXPECT_THROW(list.OnDeserializeDelta(rb), net::ReadError);
        net::NetworkReader rbd(bad);
        EXPECT_THROW(dict.OnDeserializeDelta(rbd), net::ReadError);
    }
}

}  // namespace
