// PPNetworkDiscoveryHUD: the server list, the address look-up, both layouts, and discovery on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "framework/PPNetworkDiscoveryHUD.h"
#include "tests/framework/AuthFixture.h"

namespace {

using eng::Gui;
using eng::GuiCommand;
using eng::GuiCommandKind;
using PP::PPNetworkDiscoveryHUD;

net::ServerResponse Response(int64_t id, std::string address, uint16_t port) {
    net::ServerResponse r;
    r.serverId = id;
    r.address = address;
    r.endpointPort = 47777;
    r.port = port;
    r.uri = "enet://" + address + ":" + std::to_string(port);
    return r;
}

// Prints one command per line, so a failed comparison shows the whole draw list.
std::string Describe(const std::vector<GuiCommand>& list) {
    std::string out;
    for (const auto& c : list) out += eng::Describe(c) + "\n";
    return out;
}

// Rectangles compared to a thousandth of a point (the row is shared among columns).
void ExpectDrawList(const std::vector<GuiCommand>& expected) {
    const auto& actual = Gui::DrawList();
    // A difference in size ends the comparison here, before the loop could index past the shorter
    // list. Only kind, text and rectangle are compared; the fourth field of a command is not.
    ASSERT_EQ(actual.size(), expected.size()) << Describe(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &a = actual[i], &e = expected[i];
        EXPECT_EQ(a.kind, e.kind) << i << "\n" << Describe(actual);
        EXPECT_EQ(a.text, e.text) << i;
        EXPECT_NEAR(a.rect.x, e.rect.x, 1e-3) << i << "\n" << Describe(actual);
        EXPECT_NEAR(a.rect.y, e.rect.y, 1e-3) << i << "\n" << Describe(actual);
        EXPECT_NEAR(a.rect.width, e.rect.width, 1e-3) << i << "\n" << Describe(actual);
        EXPECT_NEAR(a.rect.height, e.rect.height, 1e-3) << i << "\n" << Describe(actual);
    }
}

class DiscoveryHud : public authtest::AuthTest {
  protected:
    PPNetworkDiscoveryHUD* MakeHud(const char* name = "Hud") {
        auto* go = eng::GameObject::Create(name);
        auto* discovery = go->AddComponent<net::NetworkDiscovery>();
        auto* hud = go->AddComponent<PPNetworkDiscoveryHUD>();
        hud->networkDiscovery = discovery;
        // No real name service in these tests unless a case asks for it.
        hud->hostName = [] { return std::string("test-device"); };
        hud->hostLookup = [](const std::string&) {
            return std::vector<PPNetworkDiscoveryHUD::HostAddress>{{true, "127.0.0.1"}};
        };
        return hud;
    }
    // One complete GUI frame, after which Gui::DrawList() holds what it drew. A click or scroll
    // injected between passes is acted on by the next pass, which is why the tests click, draw
    // again and only then check.
    static void Pass(const std::function<void()>& draw) {
        Gui::BeginFrame();
        draw();
        Gui::EndFrame();
    }
};

// The list is keyed by server id: answers from 7, 9 and 7 again leave two entries, and server 7
// has the port of its last answer.
TEST_F(DiscoveryHud, RepeatedAnswerReplacesTheEarlierAndEveryStartEmptiesTheList) {
    auto* hud = MakeHud();
    hud->OnDiscoveredServer(Response(7, "127.0.0.1", 7000));
    hud->OnDiscoveredServer(Response(9, "127.0.0.1", 9000));
    hud->OnDiscoveredServer(Response(7, "127.0.0.1", 7100));
    ASSERT_EQ(hud->discoveredServers().size(), 2u);
    EXPECT_EQ(hud->discoveredServers().at(7).uri, "enet://127.0.0.1:7100");

    auto* manager = MakeManager();
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"FindServer", [&] { hud->FindServer(); }},
        {"StartHost", [&] { hud->StartHost(); }},
        {"StartServer", [&] { hud->StartServer(); }},
    };
    for (const auto& c : cases) {
        // Puts an entry in first, so that an empty list afterwards can only come from the start
        // being tested.
        hud->OnDiscoveredServer(Response(5, "127.0.0.1", 5000));
        c.run();
        EXPECT_TRUE(hud->discoveredServers().empty()) << c.what;
        // All three stops run after every case, whatever it started, so the next one begins with
        // no role, search or advertising left over.
        manager->StopHost();
        hud->networkDiscovery->StopDiscovery();
        hud->networkDiscovery->StopAdvertising();
    }
}

TEST_F(DiscoveryHud, TheListHoldsAtMostMaxServers) {
    auto* hud = MakeHud();
    hud->maxServers = 3;
    // Only three of the hundred ids fit. The limit applies to new ids alone, so the later answer
    // from id 2 still replaces its entry while the size stays at 3.
    for (int64_t id = 1; id <= 100; ++id) hud->OnDiscoveredServer(Response(id, "127.0.0.1", 7000));
    EXPECT_EQ(hud->discoveredServers().size(), 3u);
    hud->OnDiscoveredServer(Response(2, "127.0.0.1", 7200));
    EXPECT_EQ(hud->discoveredServers().at(2).port, 7200) << "a known id is still replaced";
    EXPECT_EQ(hud->discoveredServers().size(), 3u);
}

// The flag in each address marks IPv4. IPv6 entries are skipped wherever they stand, and with two
// IPv4 addresses the later one is kept.
TEST_F(DiscoveryHud, SetIpTakesTheLastIpv4AddressOrReportsNone) {
    using A = PPNetworkDiscoveryHUD::HostAddress;
    struct Case {
        const char* what;
        std::vector<A> addresses;
        std::string ip;
    };
    const std::vector<Case> cases = {
        {"one IPv4 and one IPv6", {{false, "::1"}, {true, "192.0.2.5"}}, "192.0.2.5"},
        {"IPv6 after IPv4", {{true, "192.0.2.5"}, {false, "2001:db8::1"}}, "192.0.2.5"},
        {"two IPv4: the last wins", {{true, "192.0.2.5"}, {true, "198.51.100.7"}}, "198.51.100.7"},
        {"only IPv6", {{false, "2001:db8::1"}, {false, "::1"}}, "ip not found"},
        {"nothing", {}, "ip not found"},
    };
    for (const auto& c : cases) {
        // A fresh panel for each case, so no result carries over from the one before.
        auto* hud = MakeHud();
        hud->hostLookup = [&c](const std::string& name) {
            EXPECT_EQ(name, "test-device");
            return c.addresses;
        };
        // SetIP does the look-up on the calling thread, so the result can be read at once and the
        // lambda may refer to the loop variable.
        hud->SetIP();
        EXPECT_EQ(hud->ip(), c.ip) << c.what;
    }

    auto* failing = MakeHud();
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // which does not convert to the look-up's type.
    failing->hostLookup = [](const std::string&) -> std::vector<A> {
        throw std::runtime_error("Name or service not known");
    };
    // The exception must not escape: it becomes the same text as an empty result, plus a log line
    // with the reason and the host name.
    failing->SetIP();
    EXPECT_EQ(failing->ip(), "ip not found");
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "Name or service not known host name test-device"));
}

// The look-up is held on a condition variable while the panel is drawn 50 times, which shows that
// drawing neither waits for it nor starts another one.
TEST_F(DiscoveryHud, GetIpEveryFrameStartsOneThread) {
    auto* hud = MakeHud();
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    // Incremented on the look-up thread and read on the test's, hence atomic.
    std::atomic<int> lookups{0};
    hud->hostLookup = [&](const std::string&) {
        ++lookups;
        std::unique_lock lock(mutex);
        // Waiting with a predicate means that a release set before the thread gets here is not
        // missed.
        cv.wait(lock, [&] { return release; });
        return std::vector<PPNetworkDiscoveryHUD::HostAddress>{{true, "192.0.2.44"}};
    };
    // The counter is static and may already include threads from earlier tests, so only the
    // difference is checked.
    int threadsBefore = PPNetworkDiscoveryHUD::lookupThreadsStarted();
    // Frames while the look-up is still running show the label without an address.
    for (int i = 0; i < 50; ++i) {
        Pass([&] { hud->StopButtons(); });
        ASSERT_FALSE(Gui::DrawList().empty());
        // Entry 0 is the start of the area and entry 1 the label.
        EXPECT_EQ(Gui::DrawList()[1].text, "IP: ");
    }
    {
        // The inner scope releases the mutex before the notification, so the woken thread can take
        // it straight away.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(Pump([&] {
        Pass([&] { hud->StopButtons(); });
        return Gui::DrawList()[1].text == "IP: 192.0.2.44";
    }));
    // Drawing on after the address is known must use the stored result and not look it up again.
    for (int i = 0; i < 10; ++i) Pass([&] { hud->StopButtons(); });
    EXPECT_EQ(PPNetworkDiscoveryHUD::lookupThreadsStarted() - threadsBefore, 1);
    EXPECT_EQ(lookups.load(), 1);
}

// Leaves out MakeHud, so the panel's own host name and look-up functions run. The answer depends
// on the machine; the test therefore asks only for some text. One pass starts the look-up, and the
// result arrives without further drawing.
TEST_F(DiscoveryHud, SystemLookupGivesAnAddressOrTheNotFoundText) {
    auto* hud = eng::GameObject::Create("Real")->AddComponent<PPNetworkDiscoveryHUD>();
    Pass([&] { hud->StopButtons(); });
    ASSERT_TRUE(Pump([&] { return hud->ip().has_value(); }));
    EXPECT_FALSE(hud->ip()->empty());
}

TEST_F(DiscoveryHud, DiscoveryViewDrawList) {
    auto* hud = MakeHud();
    // With a spacing of 2 this is (300 - 4) / 3, about 98.67, which puts the buttons at x = 10,
    // 110.67 and 211.33, the last one ending at 310. Rows are 20 high with the same gap, so they
    // start at 10, 32 and 54, and the scroll view takes the remaining 510 - 54 = 456 points.
    const float w = (300 - 2 * Gui::kSpacing) / 3;  // three buttons share the 300-point row
    std::vector<GuiCommand> expected = {
        {GuiCommandKind::BeginArea, {10, 10, 300, 500}, "", {}},
        {GuiCommandKind::Button, {10, 10, w, 20}, "Find Servers", {}},
        {GuiCommandKind::Button, {10 + w + 2, 10, w, 20}, "Start Host", {}},
        {GuiCommandKind::Button, {10 + 2 * (w + 2), 10, w, 20}, "Start Server", {}},
        {GuiCommandKind::Label, {10, 32, 300, 20}, "Discovered Servers [0]:", {}},
        {GuiCommandKind::BeginScrollView, {10, 54, 300, 456}, "", {}},
        {GuiCommandKind::EndScrollView, {}, "", {}},
        {GuiCommandKind::EndArea, {}, "", {}},
    };
    Pass([&] { hud->DrawGUI(); });
    ExpectDrawList(expected);

    // Added with id 2 first, so that the expected order shows sorting by id and not by arrival.
    hud->OnDiscoveredServer(Response(2, "127.0.0.2", 7002));
    hud->OnDiscoveredServer(Response(1, "127.0.0.1", 7001));
    expected[4].text = "Discovered Servers [2]:";
    // One button per server in the map's order (by server id), labelled with its address.
    expected.insert(expected.begin() + 6, {GuiCommandKind::Button, {10, 54, 300, 20}, "127.0.0.1", {}});
    // Positions 6 and 7 lie between the start and the end of the scroll view, which the two
    // insertions push back.
    expected.insert(expected.begin() + 7, {GuiCommandKind::Button, {10, 76, 300, 20}, "127.0.0.2", {}});
    Pass([&] { hud->DrawGUI(); });
    ExpectDrawList(expected);

    // A scrolled list moves its buttons up.
    Gui::InjectScroll({0, 30});
    Pass([&] { hud->DrawGUI(); });
    EXPECT_NEAR(hud->scrollViewPos.y, 30, 1e-6);
    // Entry 6 is the first server button: 54 - 30 = 24.
    EXPECT_NEAR(Gui::DrawList()[6].rect.y, 24, 1e-3);
}

TEST_F(DiscoveryHud, StopButtonsFollowTheRunningRoles) {
    auto* hud = MakeHud();
    auto* manager = MakeManager();
    // The area and the label are drawn in every state; only the button between label and end
    // depends on the running role. It sits at 40 + 20 + 2 = 62.
    auto area = GuiCommand{GuiCommandKind::BeginArea, {10, 40, 150, 75}, "", {}};
    auto label = GuiCommand{GuiCommandKind::Label, {10, 40, 150, 20}, "IP: 127.0.0.1", {}};
    auto end = GuiCommand{GuiCommandKind::EndArea, {}, "", {}};
    auto button = [](const char* text) {
        return GuiCommand{GuiCommandKind::Button, {10, 62, 150, 20}, text, {}};
    };
    // Let the look-up finish first so that the label is stable.
    ASSERT_TRUE(Pump([&] {
        Pass([&] { hud->StopButtons(); });
        return hud->ip().has_value();
    }));

    // With no role running there is no button at all.
    Pass([&] { hud->StopButtons(); });
    ExpectDrawList({area, label, end});

    struct Case {
        const char* what;
        std::function<bool()> start;
        const char* button;
        std::function<bool()> stopped;
    };
    const std::vector<Case> cases = {
        {"server", [&] { return manager->StartServer(); }, "Stop Server",
         [] { return !net::NetworkServer::active(); }},
        {"host", [&] { return manager->StartHost(); }, "Stop Host",
         [] { return !net::NetworkServer::active() && !net::NetworkClient::active(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.start());
        // Draws until the button appears, since the role may need some frames before the panel
        // shows it.
        ASSERT_TRUE(Pump([&] {
            Pass([&] { hud->StopButtons(); });
            return Gui::DrawList().size() == 4 && Gui::DrawList()[2].text == c.button;
        }));
        ExpectDrawList({area, label, button(c.button), end});
        // Advertising is switched on first, so that the check below can see the stop button switch
        // it off.
        ASSERT_TRUE(hud->networkDiscovery->AdvertiseServer());
        ASSERT_TRUE(Gui::ClickButton(c.button));
        Pass([&] { hud->StopButtons(); });
        EXPECT_TRUE(c.stopped());
        EXPECT_FALSE(hud->networkDiscovery->advertising());
        // A second pass is drawn after the click has been handled, and its list must be free of
        // the button.
        Pass([&] { hud->StopButtons(); });
        ExpectDrawList({area, label, end});
    }

    // A client whose server is not this process's: a bare ENet listener stands in for it.
    net::EnetTransport elsewhere(authtest::FastEnet());
    // Empty callbacks are enough: the listener only has to accept the connection at the ENet
    // level.
    elsewhere.SetServerCallbacks({});
    ASSERT_TRUE(elsewhere.ServerStart());
    // The manager does not drive this transport, so the hook updates it on each frame; without
    // that the client's connection would not be answered.
    eng::Engine::AddFrameHook([&] {
        elsewhere.ServerEarlyUpdate();
        elsewhere.ServerLateUpdate();
    });
    ASSERT_TRUE(manager->StartClient("127.0.0.1", elsewhere.ServerPort()));
    ASSERT_TRUE(Pump([&] { return net::NetworkClient::isConnected(); }));
    Pass([&] { hud->StopButtons(); });
    // No server is active in this process, so the client counts as a plain client and not as part
    // of a host.
    ExpectDrawList({area, label, button("Stop Client"), end});
    ASSERT_TRUE(Gui::ClickButton("Stop Client"));
    Pass([&] { hud->StopButtons(); });
    EXPECT_FALSE(net::NetworkClient::active());
    Pass([&] { hud->StopButtons(); });
    ExpectDrawList({area, label, end});
    // The frame hook refers to `elsewhere`, a local, so the engine is reset while it still exists.
    // The fixture's TearDown would come too late.
    eng::Engine::Reset();
}

TEST_F(DiscoveryHud, FindsListsAndJoinsAServerOnLoopback) {
    auto* manager = MakeManager();
    auto* server = MakeHud("ServerHud");
    // Port 0 lets the system choose; the client panel below reads the real port back through
    // boundPort(), so the server has to start first.
    server->networkDiscovery->discoveryPort = 0;
    server->networkDiscovery->serverId = 0x0102030405060708;
    server->StartServer();
    ASSERT_TRUE(net::NetworkServer::active());
    ASSERT_TRUE(server->networkDiscovery->advertising());
    // Read from the transport after the start, because the manager's networkPort is 0.
    uint16_t gamePort = manager->GetTransport()->ServerPort();

    auto* client = MakeHud("ClientHud");
    client->networkDiscovery->requestAddress = "127.0.0.1";
    client->networkDiscovery->discoveryPort = server->networkDiscovery->boundPort();
    // A short interval, so that two answers arrive well within the time Pump allows.
    client->networkDiscovery->discoveryInterval = 0.05f;
    // The Find Servers button of the discovery view starts the search.
    Pass([&] { client->DrawGUI(); });
    ASSERT_TRUE(Gui::ClickButton("Find Servers"));
    Pass([&] { client->DrawGUI(); });
    ASSERT_TRUE(client->networkDiscovery->discovering());
    int answers = 0;
    // The callback in place once the search has started is kept and still called, so counting does
    // not stop answers from reaching the list.
    auto bound = client->networkDiscovery->onServerFound;
    client->networkDiscovery->onServerFound = [&](const net::ServerResponse& r) {
        ++answers;
        bound(r);
    };
    // At least two answers from one server must still give a single entry.
    ASSERT_TRUE(Pump([&] { return answers >= 2; }));
    ASSERT_EQ(client->discoveredServers().size(), 1u);
    const auto& found = client->discoveredServers().at(0x0102030405060708);
    EXPECT_EQ(found.uri, "enet://127.0.0.1:" + std::to_string(gamePort));

    Pass([&] { client->DrawGUI(); });
    EXPECT_EQ(Gui::DrawList()[4].text, "Discovered Servers [1]:");
    // The server's button is labelled with its address. The next pass handles the click, which
    // ends the search and joins.
    ASSERT_TRUE(Gui::ClickButton("127.0.0.1"));
    Pass([&] { client->DrawGUI(); });
    EXPECT_FALSE(client->networkDiscovery->discovering());
    // The same manager is both the running server and the joining client here, so each of its
    // counters must reach one.
    ASSERT_TRUE(Pump([&] { return manager->clientConnects == 1 && manager->serverConnects == 1; }));
}

}  // namespace
