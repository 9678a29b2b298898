// korgame, the author's loop: new, build and run a game of one's own from an empty folder, for both runtimes.
#include <regex>

#include "AuthorProcess.h"

namespace kor_test {
namespace {

// The tests drive the korgame program as a child process, inside the fixture's scratch folder
// `dir`, and judge it from outside: by exit status, by the text on its two output streams, by the
// files it leaves and, for runs, by the log and trace. The fixture adds nothing to AuthorTest; the
// name only groups the tests.
class KorgameTest : public AuthorTest {};

// True when the trace holds a game command of that state and its answer.
bool CommandAnswered(const std::vector<std::shared_ptr<rapidjson::Document>>& trace,
                     const std::string& state) {
    // The id of the latest command seen with this state; -1 means none yet, which is why an answer
    // counts only once ctx >= 0. If the state is sent twice, the second id replaces the first, and
    // a late answer to the first no longer counts.
    int64_t ctx = -1;
    for (auto& r : trace) {
        const rapidjson::Document& d = *r;
        std::string dir = d["dir"].GetString();
        if (dir == "sdk->app" && std::string(d["call"].GetString()) == "onGameCustomCommand" &&
            d["state"].IsString() && d["state"].GetString() == state)
            ctx = d["ctx_id"].GetInt64();
        // An answer is recognised by ctx_id alone, whichever entry carried it. Records are read in
        // trace order, so a record with the same id that came before the command does not count.
        if (dir == "app->sdk" && ctx >= 0 && d.HasMember("ctx_id") && d["ctx_id"].GetInt64() == ctx)
            return true;
    }
    return false;
}

// Both runtimes go through the same three steps, and each step needs the one before it: `new`
// makes the folder, `build` checks it and for C# stages the assemblies, `run` loads it. Hence the
// first two assert on their status, while the checks after the run only expect, so one failure
// doesn't hide the others.
TEST_F(KorgameTest, NewBuildRunFromAnEmptyFolderTalksToTheMockHost) {
    for (const std::string kind : {"lua", "cs"}) {
        SCOPED_TRACE(kind);
        // A separate folder per kind, g_lua and g_cs. The name is passed bare and later looked up
        // under dir, so it is resolved against the scratch folder.
        const std::string g = "g_" + kind;
        RunResult made = Korgame({"new", kind, g});
        ASSERT_EQ(made.status, 0) << made.err;
        RunResult built = Korgame({"build", g});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        // Only the C# kind has anything staged by the build; a Lua game runs from its sources.
        if (kind == "cs") {
            for (const char* f : {"main.dll.bytes", "main.pdb.bytes", "KORCPP.dll.bytes", "KORCPP.pdb.bytes"})
                EXPECT_TRUE(fs::is_regular_file(dir / g / f)) << f;
        }
        // Trace, log and data path are put where the fixture's Trace() and Log() read them.
        // `--seconds 2` ends the run, and the teardown that follows must still produce the
        // destroy-completed command and the Quit line checked below.
        RunResult ran =
            Korgame({"run", g, "--seconds", "2", "--trace", (dir / "trace.jsonl").string(), "--log-file",
                     (dir / "log.txt").string(), "--data-path", (dir / "data").string()});
        EXPECT_EQ(ran.status, 0) << ran.err;
        auto trace = Trace();
        for (const char* state : {"m2as-login", "m2as-get-net-status", "m2as-get-sdk-info",
                                  "m2as-notify-game-started", "m2as-game-destroy-completed"})
            EXPECT_TRUE(CommandAnswered(trace, state)) << state;
        // The game saw the answers, loaded from the folder it was made in, without symbol warnings.
        EXPECT_FALSE(LogLinesWith("MyGame getNetStatus answered True").empty() &&
                     LogLinesWith("MyGame getNetStatus answered true").empty())
            << Log();
        EXPECT_FALSE(LogLinesWith("MyGame Quit").empty()) << Log();
        // The game id in full, not as 1.1e+14.
        EXPECT_FALSE(LogLinesWith(kind == "lua" ? "MyGame Main mgId = 110000000000000 SDK"
                                                : "MyGame Main {\"mgId\":110000000000000,")
                         .empty())
            << Log();
        EXPECT_TRUE(LogLinesWith("without symbols").empty()) << Log();
        // The tab belongs to the pattern: it matches the level field of a log line, not the word
        // "error" inside a message.
        EXPECT_TRUE(LogLinesWith("error\t").empty()) << Log();
        // The full path of the game folder in the log shows that the game came from there and not
        // from a copy or a sample.
        EXPECT_NE(Log().find((dir / g).string()), std::string::npos);
    }
}

TEST_F(KorgameTest, BuildReportsSyntaxAndCompileErrorsWithFileAndLine) {
    struct Case {
        std::string file, text, expected;
    };
    const Case cases[] = {
        {"main.lua", "function Main(json)\n  local x = = 1\nend\n", "main.lua:2:"},
        {"lib/util.lua", "return {\n\n  a = 1,,\n}\n", "util.lua:3:"},
        {"main.cs",
         "public class main {\n  public static void Main(string json, object d) { int x = ; }\n}\n",
         "main.cs(2,"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // bad0, bad1, bad2: a new folder per case, so that a file left by one case can't change
        // the result of the next.
        fs::path g = dir / ("bad" + std::to_string(i++));
        fs::create_directories((g / c.file).parent_path());
        // True only for lib/util.lua. That folder would otherwise have no main.lua and could be
        // refused for that reason, so a valid one is added and the syntax error in the helper file
        // is the only thing left to report.
        if (c.file != "main.lua" && c.file.find(".lua") != std::string::npos)
            std::ofstream(g / "main.lua") << "function Main(j) end\nfunction Quit(j) end\n";
        std::ofstream(g / c.file) << c.text;
        RunResult r = Korgame({"build", g.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // Both streams are joined, because the test fixes what is reported and not on which
        // stream.
        EXPECT_NE((r.out + r.err).find(c.expected), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists(g / "main.dll.bytes"));
    }
}

// The source compiles, so a status of 1 can come only from the check made after compiling. Exit(3)
// is never reached, since the game is built here and not run.
TEST_F(KorgameTest, BuildRunsTheContainedGameCheckAndFullTrustSkipsIt) {
    fs::path g = dir / "escape";
    fs::create_directories(g);
    std::ofstream(g / "main.cs")
        << "public class main {\n"
           "  public static void Main(string json, object d) { System.Environment.Exit(3); }\n"
           "  public static void Quit(string json) {}\n"
           "}\n";
    RunResult r = Korgame({"build", g.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err)
                  .find("LoadGame refused: main.dll calls System.Environment.Exit (not allowed for a "
                        "contained game)"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_FALSE(fs::exists(g / "main.dll.bytes")) << "a refused game is not staged";
    // Same folder and same source, with only the trust level changed. The assembly was just seen
    // to be missing, so the one found afterwards must come from this build.
    r = Korgame({"build", g.string(), "--game-trust", "full"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(g / "main.dll.bytes"));
}

// Every case compiles as C# but has an entry point of the wrong shape, which would otherwise show
// only when the game is loaded. The messages must say what was looked for and, where something
// close exists, what was found instead.
TEST_F(KorgameTest, BuildRefusesAnEntryTheLauncherWouldNotCall) {
    struct Case {
        const char* what;
        std::string source, says;
    };
    // Shared by the cases whose fault lies elsewhere, so that a missing Quit is the fault of one
    // case only.
    const std::string quit = "  public static void Quit(string json) {}\n";
    const Case cases[] = {
        {"Main with one parameter",
         "public class main {\n  public static void Main(string json) {}\n" + quit + "}\n",
         "main.Main not found in " + (dir / "g0/main.dll.bytes").string() +
             ": looked for static void Main(string json, object domain); found static Main with 1 parameter"},
        {"Main not static",
         "public class main {\n  public void Main(string json, object d) {}\n" + quit + "}\n",
         "found non-static Main with 2 parameters"},
        {"no Quit", "public class main {\n  public static void Main(string json, object d) {}\n}\n",
         "main.Quit not found in " + (dir / "g2/main.dll.bytes").string() +
             ": looked for static void Quit(string json)"},
        {"entry in a namespace",
         "namespace Mine {\npublic class main {\n  public static void Main(string json, object d) {}\n" +
             quit + "}\n}\n",
         "no type main in no namespace in " + (dir / "g3/main.dll.bytes").string() + "; found Mine.main"},
    };
    // The counter must follow the order of the table: the expected messages contain the paths g0,
    // g2 and g3 of the first, third and fourth case. Moving or inserting a case means renumbering
    // those paths.
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path g = Game("g" + std::to_string(i++), {{"main.cs", c.source}});
        RunResult r = Korgame({"build", g.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("korgame: error: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(g / "main.dll.bytes"));
    }
    // The right shape builds.
    fs::path g = Game(
        "fine", {{"main.cs", "public class main {\n  public static void Main(string json, object d) {}\n" +
                                 quit + "}\n"}});
    // The control for the cases above: the same pieces with a correct Main and Quit must pass, so
    // the refusals are due to the shape and not to the way the test builds its games.
    RunResult r = Korgame({"build", g.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(g / "main.dll.bytes"));
}

// Here the request itself can't be carried out, and the status is 2; a build that ran and failed
// gives 1 in the other tests.
TEST_F(KorgameTest, RefusesWhatWouldLoseWorkOrCannotRun) {
    fs::create_directories(dir / "void");
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before korgame starts. The folder is not empty but has no main file, which is the
    // "holds no game" case.
    std::ofstream(dir / "void/notes.txt") << "mine";
    fs::create_directories(dir / "full");
    std::ofstream(dir / "full/main.lua") << "-- mine\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"new", "lua", "full"}, 2, "not empty"},
        {{"new", "python", "x"}, 2, "python"},
        {{"build", "nothing-here"}, 2, "not a directory"},
        {{"build", "void"}, 2, "holds no game"},
    };
    for (const Case& c : cases) {
        RunResult r = Korgame(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The status alone would not show that the author's file survived the refused `new`, so its
    // content is compared.
    EXPECT_EQ(ReadFile(dir / "full/main.lua"), "-- mine\n");
    // A C# game that was never built is not run.
    Korgame({"new", "cs", "unbuilt"});
    RunResult r = Korgame({"run", "unbuilt", "--seconds", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("korgame build"), std::string::npos) << r.err;
}

TEST_F(KorgameTest, BuildIsBoundedInTimeAndOutputAndNewIsSafeForTheShell) {
    ASSERT_EQ(Korgame({"new", "cs", "g"}).status, 0);
    // The compiler is replaced by shell scripts that ignore their arguments, so plain text will do
    // for the assembly passed with --korcpp.
    std::ofstream(dir / "fake.dll") << "not an assembly";
    // Writes an executable shell script and returns its path. The stream is a temporary so that
    // the file is closed before it is run; Linux refuses to execute a file still open for writing.
    // Without the permissions call the script would lack the execute bit.
    auto script = [&](const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    };
    const std::string slow = script("slow.sh", "sleep 60");
    // Writes 5,000,000 letters x and then fails, as a compiler with endless errors would. It
    // shares the 1 s limit with the slow script, so it has to finish well within that.
    const std::string loud = script("loud.sh", "head -c 5000000 /dev/zero | tr '\\0' x\nexit 1");
    const std::vector<std::string> build = {"build",        "g", "--korcpp", (dir / "fake.dll").string(),
                                            "--time-limit", "1"};
    // RunIn is called directly because the environment variable naming the compiler has to be set
    // for this one child process.
    RunResult r = RunIn(kKorgame, build, dir, {{"KORGAME_MCS", slow}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the C# compiler did not finish within 1 s and was stopped"), std::string::npos)
        << r.err;
    r = RunIn(kKorgame, build, dir, {{"KORGAME_MCS", loud}});
    EXPECT_EQ(r.status, 1);
    // 5,000,000 bytes written less the 4,934,464 reported as not shown leaves 65,536 kept. The
    // bound of 70,000 leaves some 4,400 bytes for korgame's own messages; a change to the kept
    // size changes both numbers.
    EXPECT_LT(r.err.size(), 70000u);
    EXPECT_NE(r.err.find("4934464 more bytes of the compiler's output not shown"), std::string::npos)
        << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);

    // A name the shell would run a command from is quoted in the hint.
    r = Korgame({"new", "lua", "$(touch pwned)"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("next: korgame build '$(touch pwned)' && korgame run '$(touch pwned)' --seconds 5"),
              std::string::npos)
        << r.out;
    r = Korgame({"new", "lua", "it's"});
    // A single quote can't be escaped inside single quotes, so the quoting closes, adds an escaped
    // quote and reopens: it's becomes 'it'\''s'.
    EXPECT_NE(r.out.find("next: korgame build 'it'\\''s'"), std::string::npos) << r.out;
    // A name that is not UTF-8 is refused before anything is written.
    r = Korgame({"new", "lua", "game\xff\xfe"});
    // The bytes 0xff and 0xfe never occur in UTF-8, so no reading of the name makes it valid.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not UTF-8 text"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "game\xff\xfe"));
}

TEST_F(KorgameTest, RunEndsWhenTheGameCompletesItsDestroy) {
    // The game destroys itself a few frames after it started; no --seconds, no quit.
    fs::path g = Game("selfdestroy", {{"main.lua", R"(
local SDK = Kor.KorMGSDK.KorMGSDK
local State = Kor.KorMGSDK.FSMCommonState
function Main(json)
    SDK.setOnNotifyDestroyGame(function(data)
        SDK.notifyGameStateChange(State.kMg2AppStateGameDestroyCompleted, data, nil)
    end)
    local n = 0
    UpdateBeat:Add(function()
        n = n + 1
        if n == 5 then SDK.SendAppCustomCommandEvent(
            '{"ctx_id":900,"state":"a2ms-notify-destroy-game","data_json":"{\\"mgId\\":1,\\"unityFrameworkType\\":1,\\"gamePath\\":\\"\\"}"}') end
    end)
end
function Quit(json) end
)"}});
    // A steady clock, so that a change of the system time during the run can't distort the
    // measured duration.
    auto started = std::chrono::steady_clock::now();
    RunResult r = RunGame(g);
    EXPECT_EQ(r.status, 0) << r.err;
    // A generous limit that includes starting the process; it tells a run that ended by itself
    // from one that went on. The log line checked next gives the reason it ended.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_FALSE(LogLinesWith("the game completed its destroy").empty()) << Log();
}

// Every operation the runtimes offer is in the reference.
TEST(ApiReference, NamesEveryOperationOfTheFacadeAndTheHelpers) {
    const fs::path src = KOR_SOURCE_DIR;
    const std::string doc = ReadFile(src / "docs/api.md");
    ASSERT_FALSE(doc.empty());
    // A set, because the same operation can turn up in several sources; it then counts once
    // towards the size checks.
    std::set<std::string> names;
    // The facade's operations, as its one declaration lists them (every binding is produced from it).
    const std::string table = ReadFile(src / "sdk/FacadeTable.h");
    // Takes the first argument of each X(...) row: `X(login, ...)` gives login. Only letters and
    // underscores match, so a name with a digit in it would not be collected.
    std::regex row(R"(\bX\(([A-Za-z_]+),)");
    for (std::sregex_iterator it(table.begin(), table.end(), row), e; it != e; ++it) names.insert((*it)[1]);
    // Guards the test itself: if the table's format changed and the pattern matched nothing, the
    // final loop would have nothing to check and would pass.
    EXPECT_GT(names.size(), 20u) << "the facade table";
    // Lua: KorSocket of the SDK's binding.
    const std::string lua = ReadFile(src / "launchers/SdkLuaBindings.cpp");
    for (const char* klass : {"BeginClass<KorSocket>(\"KorSocket\")"}) {
        size_t at = lua.find(klass);
        ASSERT_NE(at, std::string::npos) << klass;
        // The search starts at the class's own BeginClass, so the block ends at the next EndClass
        // and registrations of other classes stay out.
        size_t end = lua.find("EndClass", at);
        std::string block = lua.substr(at, end - at);
        // Matches the chained registration calls and captures the quoted name, so
        // `.Function("Foo"` gives Foo. A RawFunction's template argument is skipped up to the
        // first '>'.
        std::regex reg(R"(\.(?:Function|RawFunction<[^>]*>|Property|Constant|Method)\(\s*"([A-Za-z_]+)\")");
        for (std::sregex_iterator it(block.begin(), block.end(), reg), e; it != e; ++it)
            names.insert((*it)[1]);
    }
    EXPECT_GT(names.size(), 25u);
    // C#: the public members of the facade and the runtime helpers.
    for (const char* file :
         {"platform/hotfix/managed/Kor/KorMGSDK.cs", "platform/hotfix/managed/Runtime/KorSocket.cs",
          "platform/hotfix/managed/Runtime/CoroutineHelper.cs",
          "platform/hotfix/managed/Runtime/HotFixFunctionHelper.cs"}) {
        const std::string cs = ReadFile(src / file);
        ASSERT_FALSE(cs.empty()) << file;
        // Skips modifiers and the type, then captures the word before '(', '{' or '=', which
        // covers methods, properties and initialised constants: `public static void Foo(` gives
        // Foo. A field that ends in a plain semicolon is not matched.
        std::regex pub(
            R"(public\s+(?:static\s+|extern\s+|const\s+|sealed\s+)*[A-Za-z_<>\[\], ]+?\s+([A-Za-z_]+)\s*(?:\(|\{|=))");
        size_t before = names.size();
        for (std::sregex_iterator it(cs.begin(), cs.end(), pub), e; it != e; ++it) {
            std::string n = (*it)[1];
            // These names are left out and need no entry in the reference. `rfind(prefix, 0) == 0`
            // is a starts-with test.
            if (n == "WebRequest" || n == "Dispose" || n.rfind("INTERNAL_", 0) == 0) continue;
            names.insert(n);
        }
        EXPECT_GT(names.size() + 1, before) << file;
    }
    // The words inside the reference's code spans.
    std::set<std::string> documented;
    // Flips at each backtick. A fence of three flips it three times, which leaves it on, so words
    // in fenced blocks count as well; an unpaired backtick would invert everything after it.
    bool inSpan = false;
    std::string current;
    for (char ch : doc) {
        // The same alphabet as the patterns above, so both sides split names alike. `Foo(data)` in
        // a span gives the two words Foo and data.
        const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
        if (inSpan && letter) {
            current.push_back(ch);
            continue;
        }
        if (!current.empty()) documented.insert(current);
        current.clear();
        if (ch == '`') inSpan = !inSpan;
    }
    // The comparison is case-sensitive and on whole words. Expecting rather than asserting lists
    // every undocumented name in one run.
    for (const std::string& n : names) EXPECT_TRUE(documented.count(n)) << n << " is not in docs/api.md";
}

}  // namespace
}  // namespace kor_test
