// Server and client sessions over ENet on 127.0.0.1: several clients, dispatch failure rules, a hostile
// client, a vanishing server, and a soak through the loss decorator.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/net/LossyTransport.h"
#include "tests/platform/net/NetFixture.h"

namespace {

using nettest::EchoMessage;

// A whole client in one object. The session is declared after the transport and is therefore
// destroyed first, while the transport it uses still exists. The callbacks capture this, so tests
// that need several clients hold them by pointer.
struct EchoClient {
    net::EnetTransport transport{nettest::FastEnet()};
    net::ClientSession session;
    std::vector<EchoMessage> got;
    bool disconnected = false;
    // Handlers are set before connecting so that nothing is missed. Connect only starts the
    // attempt; callers must pump until isConnected. EXPECT is used because a fatal ASSERT cannot
    // return from a constructor.
    explicit EchoClient(uint16_t port) {
        session.RegisterHandler<EchoMessage>([this](EchoMessage& m) { got.push_back(m); });
        session.onDisconnected = [this] { disconnected = true; };
        EXPECT_TRUE(session.Connect(&transport, "127.0.0.1", port));
    }
};

class NetSession : public nettest::NetTest {};

// Each client sends a different number and text, so an echo delivered to the wrong client would be
// noticed.
TEST_F(NetSession, SeveralClientsAreServedOnLoopback) {
    uint16_t port = StartEchoServer();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<EchoClient>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<EchoClient>(port));
    // Either end may finish the handshake first, so both are awaited: every client reports
    // connected and the server lists four connections.
    ASSERT_TRUE(Pump([&] {
        for (auto& c : clients)
            if (!c->session.isConnected()) return false;
        return net::NetworkServer::connections().size() == 4;
    }));
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->session.Send(EchoMessage{static_cast<uint32_t>(i), "client " + std::to_string(i)});
    ASSERT_TRUE(Pump([&] {
        for (auto& c : clients)
            if (c->got.empty()) return false;
        return true;
    }));
    for (size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(clients[i]->got[0].seq, i);
        EXPECT_EQ(clients[i]->got[0].text, "client " + std::to_string(i));
    }
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix; the port after the colon varies.
    for (auto& [id, conn] : net::NetworkServer::connections())
        EXPECT_EQ(conn->address().rfind("127.0.0.1:", 0), 0u);
}

// The server transport is asked directly and the client one through a decorator, so the test also
// shows that the decorator forwards the call. Without a connection the answer is -1.
TEST_F(NetSession, TheTransportMeasuresRoundTripsEachWayAndDecoratorsPassThemOn) {
    uint16_t port = StartEchoServer();
    ASSERT_NE(port, 0);
    // Unknown connections and a client that is not connected have none.
    EXPECT_EQ(serverTransport->ServerRoundTripMs(12345), -1);
    net::LossSettings none;
    net::LossyTransport lossy(std::make_unique<net::EnetTransport>(nettest::FastEnet()), none);
    EXPECT_EQ(lossy.ClientRoundTripMs(), -1);
    net::ClientSession session;
    // Does nothing, but has to exist: without it the echoes would count as messages with no
    // handler.
    session.RegisterHandler<EchoMessage>([](EchoMessage&) {});
    ASSERT_TRUE(session.Connect(&lossy, "127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return session.isConnected() && net::NetworkServer::connections().size() == 1; }));
    // Reliable echoes give both ends acknowledged packets to time: the times fall from ENet's starting guess
    // (500 ms) towards loopback's.
    const int id = net::NetworkServer::connections().begin()->first;
    uint32_t sent = 0;
    // Every poll sends another message, so there is always fresh traffic to time. The limit of 250
    // is half of ENet's starting 500, so a value below it must come from real measurements.
    ASSERT_TRUE(Pump([&] {
        session.Send(EchoMessage{sent++, "ping"});
        const double server = serverTransport->ServerRoundTripMs(id), client = lossy.ClientRoundTripMs();
        return server >= 0 && server < 250 && client >= 0 && client < 250;
    })) << serverTransport->ServerRoundTripMs(id)
        << " " << lossy.ClientRoundTripMs();
    session.Disconnect();
    EXPECT_EQ(lossy.ClientRoundTripMs(), -1);
}

// Faulty input is handed directly to HandleData on both ends. The server answers each fault by
// disconnecting the sender, while the client only warns and stays connected.
TEST_F(NetSession, ServerDisconnectsOnBadInputClientDrops) {
    StartEchoServer(true);
    bool connected = false;
    // Replaces the callback with one that merely notes the connection, so it stays unauthenticated
    // during the first group of cases.
    net::NetworkServer::onConnected = [&](net::NetworkConnectionToClient&) {
        connected = true;
    };  // nobody accepts
    // Bad input fed straight to the server, one fresh connection per case, through a loopback connection.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    net::NetworkWriter unauth;
    net::Messages::Write(unauth, EchoMessage{1, "x"});
    net::NetworkWriter truncated;
    net::Messages::Write(truncated, EchoMessage{1, "hello"});
    auto cut = truncated.ToVector();
    // Cuts into the end of the text while the length written before it still announces all of
    // "hello", so the reader runs out of bytes.
    cut.resize(cut.size() - 2);
    // All three run on an unauthenticated connection, yet the first two are logged for their own
    // fault. The id and its handler are therefore checked before authentication is.
    const Case cases[] = {
        {"too short", {0x01}, "has no id"},
        {"unknown id", {0xEF, 0xBE, 0, 0}, "has no handler"},
        {"before authentication", unauth.ToVector(), "before authentication"},
    };
    // A packet whose framing is broken: a length past its end.
    const std::vector<uint8_t> badFraming = {0x09, 0x01, 0x02};
    // The client end of an in-process link. Its connection has id 0, which the direct calls to
    // HandleData below rely on.
    auto* local = net::NetworkServer::OpenLocalConnection();
    for (const Case& c : cases) {
        // Emptied for each case so that a matching line can only come from the current one.
        log->Clear();
        connected = false;
        local->ClientConnect("", 0);
        ASSERT_TRUE(Pump([&] { return connected; })) << c.what;
        auto* conn = net::NetworkServer::localConnection();
        ASSERT_NE(conn, nullptr);
        // Runs at once, without a frame, so the next checks can already see the connection marked
        // as disconnecting. Framed wraps the bytes as a packet, so the fault lies in the message
        // and not in the packet.
        net::NetworkServer::HandleData(conn->connectionId(), nettest::Framed(c.bytes),
                                       net::Channels::Reliable);
        EXPECT_TRUE(conn->isDisconnecting()) << c.what;
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "disconnecting connection 0 (local)")) << c.what;
        EXPECT_TRUE(log->Contains(c.logged)) << c.what;
        // The mark is immediate but the removal takes place in a later frame. The next case may
        // connect only after the old connection is gone and the client end is closed.
        ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() == nullptr; })) << c.what;
        local->ClientDisconnect();
    }
    // An authenticated connection sending a truncated message is disconnected too.
    net::NetworkServer::onConnected = [&](net::NetworkConnectionToClient& c) {
        connected = true;
        // Authentication is needed here: otherwise the truncated message would be refused for that
        // reason before its body was read.
        c.SetAuthenticated(true);
    };
    connected = false;
    local->ClientConnect("", 0);
    ASSERT_TRUE(Pump([&] { return connected; }));
    net::NetworkServer::HandleData(0, nettest::Framed(cut), net::Channels::Reliable);
    EXPECT_TRUE(log->Contains("failed to read"));
    EXPECT_TRUE(net::NetworkServer::localConnection()->isDisconnecting());
    ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() == nullptr; }));
    local->ClientDisconnect();
    // So is one whose packet framing is broken.
    connected = false;
    local->ClientConnect("", 0);
    ASSERT_TRUE(Pump([&] { return connected; }));
    // Passed without Framed, since the packet layout itself is what is broken: it announces 9
    // bytes and only two follow.
    net::NetworkServer::HandleData(0, badFraming, net::Channels::Unreliable);
    EXPECT_TRUE(log->Contains("malformed packet"));
    EXPECT_TRUE(net::NetworkServer::localConnection()->isDisconnecting());

    // The client side drops the same faults with a warning and keeps its connection.
    net::ClientSession session;
    session.RegisterHandler<EchoMessage>([](EchoMessage&) {});
    log->Clear();
    session.HandleData(std::vector<uint8_t>{0xEF, 0xBE}, 0);  // without a connection: ignored
    // A separate link, stepped by hand, so this client has nothing to do with NetworkServer.
    net::LoopbackTransport loop;
    loop.ServerStart();
    ASSERT_TRUE(session.Connect(&loop, "", 0));
    session.onConnected = [] {};  // leaves the connection unauthenticated
    // The server end goes first to take the connection, then the client end to learn of it. The
    // onConnected callback must already be replaced by then, or the session would not stay
    // unauthenticated.
    loop.ServerEarlyUpdate();
    loop.ClientEarlyUpdate();
    const std::vector<std::vector<uint8_t>> faults = {{0x01}, {0xEF, 0xBE}, unauth.ToVector(), cut};
    for (auto& f : faults) session.HandleData(nettest::Framed(f), 0);
    // One line per kind of fault a second: the last two are both a message before authentication, so the
    // second of them is held back and counted.
    EXPECT_EQ(log->Count("NetworkClient: dropped a message from the server"), faults.size() - 1);
    EXPECT_EQ(session.connection()->warnings().held("message before authentication"), 1u);
    session.HandleData(badFraming, 0);
    EXPECT_TRUE(log->Contains("dropped a malformed packet"));
    // Five bad packets in total have not closed the session.
    EXPECT_TRUE(session.active());
    session.Disconnect();
}

// One decorator serves as the transport of both ends. Messages sent within a frame are expected to
// leave as few packets, which the decorator's counter makes visible.
TEST_F(NetSession, MessagesOfAFrameTravelTogether) {
    // Server and client halves of one loopback, counted by the decorator (which only counts channel 1).
    net::LossyTransport link(std::make_unique<net::LoopbackTransport>(), {});
    ASSERT_TRUE(net::NetworkServer::Listen(&link));
    std::vector<uint32_t> got;
    net::NetworkServer::RegisterHandler<EchoMessage>(
        [&](net::NetworkConnectionToClient&, EchoMessage& m) { got.push_back(m.seq); }, true);
    net::ClientSession session;
    ASSERT_TRUE(session.Connect(&link, "", 0));
    ASSERT_TRUE(Pump([&] { return session.isConnected() && !net::NetworkServer::connections().empty(); }));
    // No frame runs between these sends, so all ten are still waiting together when the next one
    // flushes them.
    for (uint32_t i = 0; i < 10; ++i) session.Send(EchoMessage{i, "small"}, net::Channels::Unreliable);
    Frames(2);
    EXPECT_EQ(link.stats().sent, 1u) << "ten small messages, one packet";
    // Past the unreliable limit a frame's messages are split over several packets; all arrive, in order.
    const std::string text(100, 'x');
    // Fifty texts of 100 characters are at least 5000 bytes, too much for one unreliable packet.
    for (uint32_t i = 10; i < 60; ++i) session.Send(EchoMessage{i, text}, net::Channels::Unreliable);
    Frames(2);
    // The counter was not reset and includes the first packet, so 5 to 8 in total means 4 to 7
    // packets for these fifty messages.
    EXPECT_GE(link.stats().sent, 5u);
    EXPECT_LE(link.stats().sent, 8u);
    // Fatal on purpose: the loop below indexes 60 entries.
    ASSERT_EQ(got.size(), 60u);
    for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(got[i], i);
    session.Disconnect();
    // The link is a local variable, so the server has to let go of it before the test returns.
    net::NetworkServer::Shutdown();
}

// A well-behaved client stays connected while, one after another, raw ENet peers send a faulty
// packet. Each case states whether its sender must be dropped, and after each the good client has
// to get an echo.
TEST_F(NetSession, HostileClientsDoNotDisturbOthers) {
    uint16_t port = StartEchoServer(true);
    bool authenticateNew = true;
    // Held by reference, so changing the variable later decides how new connections start. It is
    // true only while the good client joins.
    net::NetworkServer::onConnected = [&](net::NetworkConnectionToClient& c) {
        c.SetAuthenticated(authenticateNew);
    };
    // Has to be registered even though it does nothing: otherwise the two command cases would fail
    // as an unknown command and not for the missing object or the ownership.
    net::RemoteCalls::RegisterCommand(
        "nettest.Hostile::CmdPoke",
        [](net::NetworkBehaviour&, net::NetworkReader&, net::NetworkConnectionToClient*) {});
    auto* target = eng::GameObject::Create("Target");
    target->AddComponent<net::NetworkIdentity>()->assetId = 3;
    target->AddComponent<net::NetworkBehaviour>();
    ASSERT_TRUE(net::NetworkServer::Spawn(target));  // owned by nobody
    const uint32_t targetId = target->GetComponent<net::NetworkIdentity>()->netId();

    EchoClient good(port);
    ASSERT_TRUE(
        Pump([&] { return good.session.isConnected() && net::NetworkServer::connections().size() == 1; }));
    authenticateNew = false;  // from here on only the cases that say so are authenticated

    // A fixed seed makes the junk the same on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    auto junk = [&] {
        std::vector<uint8_t> bytes(1 + rng() % 64);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        bytes[0] |= 0x80;  // a length that runs past the end
        return bytes;
    };
    auto message = [](auto&& msg) {
        net::NetworkWriter w;
        net::Messages::Write(w, msg);
        return w.ToVector();
    };
    std::vector<uint8_t> truncated = message(EchoMessage{1, "hello"});
    truncated.resize(truncated.size() - 3);
    // Written field by field: the message id, 9 as the number, then a text length of 200 with no
    // text behind it. Messages::Write could not produce this.
    net::NetworkWriter textPastEnd;
    textPastEnd.WriteUInt16(net::Messages::Id<EchoMessage>());
    textPastEnd.WriteUInt32(9);
    textPastEnd.WriteUInt16(200);
    const uint32_t poke = net::StableHash32("nettest.Hostile::CmdPoke");
    // The authenticated field is applied to the server's connection before the packet is sent, and
    // disconnected says whether the server must drop the sender or merely log the fault.
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        int channel;
        bool authenticated;
        bool disconnected;
        const char* logged;
    };
    // Entries of a braced list are evaluated from left to right, so the two junk packets also take
    // the same bytes from the generator on every run.
    const Case cases[] = {
        {"random bytes, reliable", junk(), 0, true, true, "malformed packet"},
        {"random bytes, unreliable", junk(), 1, true, true, "malformed packet"},
        {"truncated message", nettest::Framed(truncated), 0, true, true, "failed to read"},
        {"unknown id", nettest::Framed(std::vector<uint8_t>{0xEF, 0xBE, 1, 2}), 1, true, true,
         "has no handler"},
        {"text prefix past the end", nettest::Framed(textPastEnd.ToVector()), 0, true, true,
         "runs past the end"},
        {"before authentication", nettest::Framed(message(EchoMessage{2, "hi"})), 0, false, true,
         "before authentication"},
        {"command for a missing object",
         nettest::Framed(message(net::CommandMessage{targetId + 50, 0, poke, {}})), 0, true, false,
         "command for missing object"},
        {"command for an object it does not own",
         nettest::Framed(message(net::CommandMessage{targetId, 0, poke, {}})), 0, true, false,
         "which does not own it"},
    };
    // Counts the good client's messages across all cases, so got.size() has to equal it after each
    // one.
    uint32_t seq = 0;
    for (const Case& c : cases) {
        log->Clear();
        // A bare host with one peer and two channels can send any bytes, which a ClientSession
        // with its own framing would not.
        ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
        ASSERT_NE(host, nullptr);
        ENetAddress addr{};
        enet_address_set_host_ip(&addr, "127.0.0.1");
        addr.port = port;
        ENetPeer* peer = enet_host_connect(host, &addr, 2, 0);
        bool up = false, down = false;
        // Frames of the engine do not drive this host, so each wait has to call this itself. ENet
        // leaves received packets to the receiver, which must destroy them.
        auto service = [&] {
            ENetEvent ev;
            while (enet_host_service(host, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) up = true;
                if (ev.type == ENET_EVENT_TYPE_DISCONNECT) down = true;
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            }
        };
        ASSERT_TRUE(Pump([&] {
            service();
            // Two connections: the good client and this peer.
            return up && net::NetworkServer::connections().size() == 2;
        })) << c.what;
        // Takes the last entry as the newest connection, which depends on the map being ordered
        // and on ids rising. The good client is the first entry and is left alone.
        net::NetworkServer::connections().rbegin()->second->SetAuthenticated(c.authenticated);
        enet_peer_send(peer, static_cast<enet_uint8>(c.channel),
                       enet_packet_create(c.packet.data(), c.packet.size(),
                                          c.channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0));
        // Sends the queued packet now instead of at the next service call.
        enet_host_flush(host);
        ASSERT_TRUE(Pump([&] {
            service();
            return log->Contains(c.logged);
        })) << c.what;
        if (c.disconnected) {
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "NetworkServer: disconnecting connection"))
                << c.what;
            // The drop is checked from both sides: the peer gets ENet's disconnect event and the
            // server's list shrinks back to the good client.
            EXPECT_TRUE(Pump([&] {
                service();
                return down && net::NetworkServer::connections().size() == 1;
            })) << c.what;
        } else {
            // Nothing should happen here, so a few frames are run to give an unwanted disconnect
            // time to show.
            Frames(3);
            service();
            EXPECT_FALSE(down) << c.what;
            EXPECT_EQ(net::NetworkServer::connections().size(), 2u) << c.what;
        }
        // The other client is served all along.
        good.session.Send(EchoMessage{++seq, "still here"});
        ASSERT_TRUE(Pump([&] { return good.got.size() == seq; })) << c.what;
        // Forgets the peer without telling the server, so a connection that is still open ends
        // only through the time-out awaited below.
        enet_peer_reset(peer);
        enet_host_destroy(host);
        if (!c.disconnected) {
            // Reset peer: the server notices by time-out; wait so the next case starts from one connection.
            ASSERT_TRUE(Pump([&] { return net::NetworkServer::connections().size() == 1; }, 5)) << c.what;
        }
    }
    EXPECT_TRUE(good.session.isConnected());
}

// Forty packets wait at once while the transport may handle 5 events per update, so they must be
// spread over at least 8 updates.
TEST_F(NetSession, AFloodIsHandledAFewEventsAFrame) {
    auto settings = nettest::FastEnet();
    settings.maxEventsPerUpdate = 5;
    // Built here and not by StartEchoServer, because the event limit has to be in the settings the
    // transport is created with.
    serverTransport = std::make_unique<net::EnetTransport>(settings);
    ASSERT_TRUE(net::NetworkServer::Listen(serverTransport.get()));
    int handled = 0;
    net::NetworkServer::RegisterHandler<EchoMessage>(
        [&](net::NetworkConnectionToClient&, EchoMessage&) { ++handled; });
    EchoClient client(serverTransport->ServerPort());
    ASSERT_TRUE(
        Pump([&] { return client.session.isConnected() && net::NetworkServer::connections().size() == 1; }));
    for (uint32_t i = 0; i < 40; ++i) {
        client.session.Send(EchoMessage{i, "flood"});
        // Without a flush after each send the messages would share packets, and one event could
        // carry many of them.
        client.session.Flush();  // one packet each
    }
    std::vector<int> perFrame;
    // The predicate steps the engine itself and compares the count before and after, so every
    // entry belongs to exactly one step, whatever Pump runs in between.
    ASSERT_TRUE(Pump([&] {
        int before = handled;
        eng::Engine::Step(1.0 / 60);
        perFrame.push_back(handled - before);
        return handled == 40;
    }));
    for (int n : perFrame) EXPECT_LE(n, 5);
}

// Commands that cannot be carried out are given to the server directly. Each must leave a warning
// that names the command or the object, and must not cost the sender its connection.
TEST_F(NetSession, MissingObjectAndNotOwnerCallsAreDroppedWithAWarning) {
    StartEchoServer(true);
    net::RemoteCalls::RegisterCommand(
        "nettest.Owned::CmdPoke",
        [](net::NetworkBehaviour&, net::NetworkReader&, net::NetworkConnectionToClient*) {});
    auto* local = net::NetworkServer::OpenLocalConnection();
    local->ClientConnect("", 0);
    ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() != nullptr; }));
    auto* go = eng::GameObject::Create("Owned");
    auto* identity = go->AddComponent<net::NetworkIdentity>();
    // The only behaviour on the object, so component 0 exists and component 7 in the cases below
    // does not.
    go->AddComponent<net::NetworkBehaviour>();
    identity->assetId = 5;
    ASSERT_TRUE(net::NetworkServer::Spawn(go));  // owned by nobody
    // A command this side registered once and no longer has: the warning still names it.
    net::RemoteCalls::RegisterCommand("nettest.Gone::CmdOld", [](net::NetworkBehaviour&, net::NetworkReader&,
                                                                 net::NetworkConnectionToClient*) {});
    // Returning true shows the command was registered until now. Its name must stay known for the
    // warning even though its handler is gone.
    ASSERT_TRUE(net::RemoteCalls::Unregister("nettest.Gone::CmdOld"));
    const uint32_t poke = net::StableHash32("nettest.Owned::CmdPoke"),
                   old = net::StableHash32("nettest.Gone::CmdOld");
    const std::string id = std::to_string(identity->netId());
    struct Case {
        uint32_t netId;
        uint8_t component;
        uint32_t hash;
        std::string logged;
    };
    // The sender owns nothing, yet the last two cases are reported as a missing component and an
    // unknown command. Those checks therefore come before the ownership check, which only the
    // second case reaches.
    const Case cases[] = {
        {identity->netId() + 100, 0, poke, "command for missing object"},
        {identity->netId(), 0, poke, "which does not own it, dropped"},
        {identity->netId(), 7, poke,
         "command nettest.Owned::CmdPoke (hash " + std::to_string(poke) + " = 0x" +
             [&] {
                 // Eight hexadecimal digits and the terminating zero.
                 char hex[9];
                 std::snprintf(hex, sizeof hex, "%08X", poke);
                 return std::string(hex);
             }() +
             ") for missing component 7 of object " + id},
        {identity->netId(), 0, old,
         "unknown command nettest.Gone::CmdOld (hash " + std::to_string(old) + " = 0x"},
    };
    for (const Case& c : cases) {
        net::NetworkWriter w;
        net::Messages::Write(w, net::CommandMessage{c.netId, c.component, c.hash, {}});
        // Handled during the call, so the log can be read on the next line. It is not cleared
        // between cases, so each expected text has to differ from the others.
        net::NetworkServer::HandleData(0, nettest::Framed(w.ToSpan()), 0);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, c.logged)) << c.logged;
        EXPECT_FALSE(net::NetworkServer::localConnection()->isDisconnecting()) << c.logged;
    }
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Warning, ") for object " + id + ", component 0, from connection 0"));
    // A hash nobody registered here is shown as a number, with the way to find its name.
    const uint32_t never = net::StableHash32("nettest.Never::CmdX");
    // Position 0 means the description begins with the number; computing a hash alone does not
    // make the name known.
    EXPECT_EQ(net::RemoteCalls::Describe(never).find("hash " + std::to_string(never) + " = 0x"), 0u);
    EXPECT_NE(net::RemoteCalls::Describe(never).find("a name not registered in this process"),
              std::string::npos);
}

// The peer goes silent without a goodbye, so the client has to find out by time-out and must
// report the reason before the disconnect.
TEST_F(NetSession, ClientWhoseServerVanishesGetsTheDisconnectCallback) {
    // A bare ENet host plays the server and disappears without a word.
    ENetAddress addr{};
    enet_address_set_host_ip(&addr, "127.0.0.1");
    addr.port = 0;
    ENetHost* server = enet_host_create(&addr, 4, 2, 0, 0);
    ASSERT_NE(server, nullptr);
    ENetAddress bound{};
    // Port 0 asked the system for a free port, and only the socket knows which one it gave.
    enet_socket_get_address(server->socket, &bound);
    EchoClient client(bound.port);
    bool up = false;
    // The bare host has no engine update, so the predicate services it; otherwise the handshake
    // would never be answered.
    ASSERT_TRUE(Pump([&] {
        ENetEvent ev;
        while (enet_host_service(server, &ev, 0) > 0)
            if (ev.type == ENET_EVENT_TYPE_CONNECT) up = true;
        return up && client.session.isConnected();
    }));
    std::vector<std::string> errors;
    // Fails if the disconnect callback has already run, which fixes the order of the two.
    client.session.onError = [&](const std::string& e) {
        EXPECT_FALSE(client.disconnected);  // the reason comes first
        errors.push_back(e);
    };
    // Closes the socket without sending a disconnect to the peers, which is what makes the server
    // vanish.
    enet_host_destroy(server);
    client.session.Send(EchoMessage{1, "anyone?"});
    // Given a longer wait than usual, since the client learns of the loss only when its time-out
    // expires.
    ASSERT_TRUE(Pump([&] { return client.disconnected; }, 10));
    EXPECT_FALSE(client.session.active());
    // One loss must produce one report; the assertion is fatal because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("the server at 127.0.0.1:" + std::to_string(bound.port) + " is gone"),
              std::string::npos)
        << errors[0];
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "is gone"));
}

// An attempt to reach a closed port must end by itself, with one error that names the address and
// the configured time and without onConnected ever running.
TEST_F(NetSession, ConnectingWhereNothingListensEndsInAnErrorWithinTheConnectTimeOut) {
    // A port that was free a moment ago. The peer time-outs keep their long defaults: only the connect
    // time-out can end the attempt within the wait below.
    ENetAddress addr{};
    enet_address_set_host_ip(&addr, "127.0.0.1");
    // Opened only to learn a free port and closed again, so that nothing listens there when the
    // client tries.
    ENetHost* probe = enet_host_create(&addr, 1, 2, 0, 0);
    ASSERT_NE(probe, nullptr);
    ENetAddress bound{};
    enet_socket_get_address(probe->socket, &bound);
    enet_host_destroy(probe);

    net::EnetSettings settings;
    settings.connectTimeoutMs = 300;
    // Guards the premise of the test: with shorter peer time-outs the attempt could end for
    // another reason and the test would prove nothing about connectTimeoutMs.
    ASSERT_GE(settings.timeoutMaxMs, 30000u);
    net::EnetTransport transport{settings};
    net::ClientSession session;
    std::vector<std::string> errors;
    bool connected = false, disconnected = false;
    session.onConnected = [&] { connected = true; };
    session.onError = [&](const std::string& e) { errors.push_back(e); };
    session.onDisconnected = [&] { disconnected = true; };
    // True means only that the attempt has started; the failure arrives later through the
    // callbacks.
    ASSERT_TRUE(session.Connect(&transport, "127.0.0.1", bound.port));
    ASSERT_TRUE(Pump([&] { return disconnected; }, 10));
    EXPECT_FALSE(connected);
    EXPECT_FALSE(session.active());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("could not connect to 127.0.0.1:" + std::to_string(bound.port)),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("300 ms"), std::string::npos) << errors[0];
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "NetworkClient: could not connect"));
}

// The second number in Linux's statm is the resident size in pages. It is multiplied by 4 for
// pages of 4 KiB, so 1000 pages give 4000. If the file cannot be opened, the result is 0.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Fifty clients exchange numbered echoes through transports that lose, delay and repeat unreliable
// traffic. The reliable echoes must all return in order, no client may be dropped and memory must
// not keep growing.
TEST_F(NetSession, SoakManyClientsThroughTheLossDecorator) {
    double seconds = 6;
    // The variable lengthens the run without a rebuild: 60 gives a minute of traffic in place of
    // six seconds.
    if (const char* env = std::getenv("KOR_NET_SOAK_SECONDS")) seconds = std::atof(env);
    const int kClients = 50;
    // The server answers every reliable echo and every unreliable one.
    net::LossSettings loss{0.2, 0.1, 0.1, 0.01, 0.02, 7};
    auto lossyServer = std::make_unique<net::LossyTransport>(
        std::make_unique<net::EnetTransport>(nettest::FastEnet()), loss);
    ASSERT_TRUE(net::NetworkServer::Listen(lossyServer.get()));
    uint16_t port = lossyServer->ServerPort();
    net::NetworkServer::RegisterHandler<EchoMessage>(
        [](net::NetworkConnectionToClient& c, EchoMessage& m) {
            // Both copies carry the same number, so a client can tell them apart only by the
            // channel they arrive on.
            c.Send(m, net::Channels::Reliable);
            c.Send(m, net::Channels::Unreliable);
        },
        true);
    // Here sent is the last number sent and expected the next reliable number due, so expected - 1
    // is the last one returned. Numbering starts at 1, which is why expected does too.
    struct SoakClient {
        std::unique_ptr<net::LossyTransport> transport;
        net::ClientSession session;
        uint32_t sent = 0, expected = 1;
        bool outOfOrder = false;
    };
    std::vector<std::unique_ptr<SoakClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        auto c = std::make_unique<SoakClient>();
        net::LossSettings l = loss;
        // Seeds 100 to 149 give every client its own pattern of losses, so they do not all lose
        // the same packets at once.
        l.seed = 100 + static_cast<uint64_t>(i);
        c->transport = std::make_unique<net::LossyTransport>(
            std::make_unique<net::EnetTransport>(nettest::FastEnet()), l);
        ASSERT_TRUE(c->session.Connect(c->transport.get(), "127.0.0.1", port));
        clients.push_back(std::move(c));
    }
    ASSERT_TRUE(Pump(
        [&] {
            for (auto& c : clients)
                if (!c->session.isConnected()) return false;
            return true;
        },
        10));
    // Only the reliable copies of the echoes must come back complete and in order.
    for (auto& c : clients) {
        // Registered raw because the handler needs the channel, which the typed form does not pass
        // on. It is in place before the first message is sent, so no echo is missed.
        c->session.handlers().RegisterRaw(
            net::Messages::Id<EchoMessage>(),
            [raw = c.get()](net::NetworkConnectionToServer&, net::NetworkReader& r, int channel) {
                // Read before the channel is checked, so the body is consumed for unreliable
                // copies too.
                EchoMessage m = net::Messages::ReadBody<EchoMessage>(r);
                if (channel != net::Channels::Reliable) return;
                // A gap or a repeat sets the flag for good, and counting goes on from the number
                // received. After 3, a 5 sets the flag and 6 is expected next.
                if (m.seq != raw->expected) raw->outOfOrder = true;
                raw->expected = m.seq + 1;
            },
            true);
    }
    long rssStart = 0;
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (elapsed() < seconds) {
        // At most one message per client and round, and no more than 8 unanswered. With 10 sent
        // and 4 expected, 7 are open and another goes out; at 8 the client waits for an echo. This
        // keeps slow links from piling up messages.
        for (auto& c : clients)
            if (c->sent - (c->expected - 1) < 8) c->session.Send(EchoMessage{++c->sent, "r"});
        eng::Engine::Step(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The baseline is taken once, after a third of the run (2 of 6 seconds), so buffers that
        // fill up at the start do not count as growth. Zero means it has not been taken yet.
        if (rssStart == 0 && elapsed() > seconds / 3) rssStart = ResidentKiB();
    }
    // Drain: every reliable message comes back, in order.
    ASSERT_TRUE(Pump(
        [&] {
            for (auto& c : clients)
                if (c->expected - 1 != c->sent) return false;
            return true;
        },
        10));
    // Measured after the drain, so messages still under way do not add to the figure.
    long rssEnd = ResidentKiB();
    uint64_t total = 0;
    for (auto& c : clients) {
        EXPECT_FALSE(c->outOfOrder);
        EXPECT_TRUE(c->session.isConnected());
        total += c->sent;
    }
    // More than 1000 messages in all, an average above 20 per client, proves that traffic really
    // flowed.
    EXPECT_GT(total, static_cast<uint64_t>(kClients) * 20);
    // If the decorator had dropped or repeated nothing, the order checks above would say little.
    EXPECT_GT(lossyServer->stats().dropped, 0u);
    EXPECT_GT(lossyServer->stats().duplicated, 0u);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine: resident size says nothing about growth there.
    (void)rssEnd;
#else
    // Allows 16 MiB for ordinary variation.
    EXPECT_LT(rssEnd - rssStart, 16 * 1024)
        << "resident memory grew from " << rssStart << " to " << rssEnd << " KiB";
#endif
    // Clients leave first, then the server lets go of its transport, which this test owns.
    for (auto& c : clients) c->session.Disconnect();
    net::NetworkServer::Shutdown();  // before the transport goes
}

}  // namespace
