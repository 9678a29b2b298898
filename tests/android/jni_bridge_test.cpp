// The JNI layer on its own: calls into the Java test host, texts in both directions, local references,
// failures of the host, and the native delivery method called from Java threads.
#include <thread>

#include "JvmFixture.h"
#include "platform/engine/Messages.h"
#include "platform/host/JavaHost.h"

namespace {

using jvmtest::JvmTest;
using jvmtest::Row;

// In C++20 a u8 literal is made of char8_t and does not convert to std::string, so its bytes are
// viewed as char. Copying stops at the first zero, which is why the embedded zero case below
// builds its strings with an explicit length.
std::string Bytes(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

// The text of a Java string as UTF-16 units.
std::u16string Units(JNIEnv* env, jstring s) {
    std::u16string out(static_cast<size_t>(env->GetStringLength(s)), u'\0');
    // Copies the raw units, so zeros and unpaired surrogates would show up here exactly as Java
    // holds them.
    env->GetStringRegion(s, 0, static_cast<jsize>(out.size()), reinterpret_cast<jchar*>(out.data()));
    return out;
}

// Adds an object named Echo to the scene, whose recorder takes the texts that Java sends to its
// method OnEcho.
class JniBridge : public JvmTest {
  protected:
    void SetUp() override {
        JvmTest::SetUp();
        // A return inside the base SetUp does not stop this one. After a skip (the test ran in a
        // process of its own) or a fatal failure there may be no environment and no reset engine
        // to build on.
        if (IsSkipped() || HasFatalFailure()) return;
        echo = eng::GameObject::Create("Echo")->AddComponent<jvmtest::EchoRecorder>();
    }

    // The dataJson of the last recorded call, as Java holds it.
    std::u16string LastDataAsJava() {
        // Rows would turn the texts into UTF-8 with the runtime's own ToUtf8. Reading the UTF-16
        // units directly checks the sending direction without relying on that conversion.
        jmethodID id = env->GetStaticMethodID(hostClass, "calls", "()[[Ljava/lang/String;");
        auto table = static_cast<jobjectArray>(env->CallStaticObjectMethod(hostClass, id));
        if (!jvmtest::CheckNoException(env, "calls")) return {};
        // Both kinds of call record their data as the last text of the row. At least one call must
        // have been recorded, since an empty table would give the index -1.
        auto row =
            static_cast<jobjectArray>(env->GetObjectArrayElement(table, env->GetArrayLength(table) - 1));
        auto data = static_cast<jstring>(env->GetObjectArrayElement(row, env->GetArrayLength(row) - 1));
        std::u16string units = Units(env, data);
        env->DeleteLocalRef(data);
        env->DeleteLocalRef(row);
        env->DeleteLocalRef(table);
        return units;
    }

    // Belongs to the scene; the engine reset in TearDown ends its life.
    jvmtest::EchoRecorder* echo = nullptr;
};

TEST_F(JniBridge, CallsReachTheHostWithTheirValuesInOrder) {
    SetFlag("answerCommands", false);
    host::CallJavaGameCustomCommand(7, "game", "", "m2as-login", "{}");
    // The smallest 64-bit value is written as a subtraction because 9223372036854775808 does not
    // fit a long long literal. With the largest value in the next call, both ends of the id's
    // range are covered.
    host::CallJavaGameCustomCommand(-9223372036854775807LL - 1, "player", "p-1", "mg_player_ready", "");
    host::CallJavaAppCustomCommandEventCallback(9223372036854775807LL, "a2ms-notify-load-game",
                                                R"({"retCode":0, "retMsg":"success"})");
    std::vector<Row> calls = Rows("calls");
    ASSERT_EQ(calls.size(), 3u);
    // A row holds the method name, then the arguments as texts. The empty id must arrive as an
    // empty string; a Java null would show as nullopt and differ.
    EXPECT_EQ(calls[0], (Row{"onGameCustomCommand", "7", "game", "", "m2as-login", "{}"}));
    EXPECT_EQ(calls[1],
              (Row{"onGameCustomCommand", "-9223372036854775808", "player", "p-1", "mg_player_ready", ""}));
    EXPECT_EQ(calls[2], (Row{"onAppCustomCommandEventCallback", "9223372036854775807",
                             "a2ms-notify-load-game", R"({"retCode":0, "retMsg":"success"})"}));
    // One handler object for the process.
    EXPECT_EQ(HostInstances(), 1);
}

TEST_F(JniBridge, TextsCrossBothWaysUnchanged) {
    struct Case {
        const char* name;
        std::string text;     // what the runtime sends
        std::u16string java;  // what Java holds
        std::string back;     // what comes back to the engine
    };
    // These characters sit where the UTF-8 form changes. U+07FF is the last with two bytes and
    // U+0800 the first with three; U+FFFF is followed by U+10000 with four. U+3FFFF is F0 BF BF BF
    // and U+40000 is F1 80 80 80, so the lead byte changes there. U+D7FF and U+E000 lie on either
    // side of the surrogates.
    const std::string everyByteClass = Bytes(
        u8"~\u0001\u0080\u07FF\u0800\u0FFF\u1000\uCFFF\uD000\uD7FF\uE000\uFFFD\uFFFF"
        u8"\U00010000\U0003FFFF\U00040000\U000FFFFF\U00100000\U0010FFFF");
    // Each of these characters takes four bytes in UTF-8 and a surrogate pair in Java. JNI's own
    // modified UTF-8 would write such a pair as two sequences of three bytes, so it cannot stand
    // in for real UTF-8 here.
    const std::string outsideBmp = Bytes(u8"{\"t\":\"\U0001F600 \U0001F3AE \U00020BB7\"}");
    // In the ill-formed cases, ED cannot be followed by A0, so ED A0 80 gives three replacements,
    // one per byte. E2 82 is a valid beginning cut short by the x, so its two bytes give only one,
    // as do the three bytes F0 9F 98 at the end.
    const Case cases[] = {
        {"ascii", R"({"k":"v","n":1})", u"{\"k\":\"v\",\"n\":1}", R"({"k":"v","n":1})"},
        {"every byte class", everyByteClass,
         u"~\u0001\u0080\u07FF\u0800\u0FFF\u1000\uCFFF\uD000\uD7FF\uE000\uFFFD\uFFFF"
         u"\U00010000\U0003FFFF\U00040000\U000FFFFF\U00100000\U0010FFFF",
         everyByteClass},
        {"outside the basic plane", outsideBmp, u"{\"t\":\"\U0001F600 \U0001F3AE \U00020BB7\"}", outsideBmp},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", u"", ""},
        // Ill-formed UTF-8: one U+FFFD per maximal ill-formed subsequence.
        {"stray continuation and FF",
         "a\x80"
         "b\xFF",
         u"a\uFFFDb\uFFFD", Bytes(u8"a\uFFFDb\uFFFD")},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD", Bytes(u8"\uFFFD\uFFFD")},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", Bytes(u8"\uFFFD\uFFFD\uFFFD")},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
         Bytes(u8"\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"truncated", "\xE2\x82x\xF0\x9F\x98", u"\uFFFDx\uFFFD", Bytes(u8"\uFFFDx\uFFFD")},
    };
    // The host now sends the data back, so each case checks two conversions: into Java through the
    // recorded call, and back into the engine through the recorder.
    SetFlag("echoData", true);
    for (const Case& c : cases) {
        // Emptied for each case, so that the first text found below is this case's answer and not
        // the previous one's.
        echo->texts.clear();
        host::CallJavaGameCustomCommand(1, "game", "", "echo", c.text);
        EXPECT_EQ(LastDataAsJava(), c.java) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return !echo->texts.empty(); })) << c.name;
        ASSERT_TRUE(echo->texts[0].has_value()) << c.name;
        EXPECT_EQ(*echo->texts[0], c.back) << c.name;
    }
    // From Java: lone surrogates become U+FFFD, pairs the character they encode.
    echo->texts.clear();
    // Seven units: D800 before b, DC00 alone and D83D at the end are unpaired, while DBFF DFFF is
    // the pair for U+10FFFF. The literal is split after D800 because the b would otherwise be read
    // as another hex digit of the escape.
    JavaSendMessage("Echo", "OnEcho",
                    std::u16string(u"a\xD800"
                                   u"b\xDC00\xDBFF\xDFFF\xD83D",
                                   7));
    ASSERT_TRUE(WaitUntil([&] { return !echo->texts.empty(); }));
    EXPECT_EQ(echo->texts[0], Bytes(u8"a\uFFFDb\uFFFD\U0010FFFF\uFFFD"));
}

TEST_F(JniBridge, ManyCallsLeaveNoLocalReference) {
    SetFlag("answerCommands", false);
    SetFlag("recordCalls", false);
    host::CallJavaGameCustomCommand(0, "game", "", "warm-up", "{}");  // creates the handler
    long before = jvmtest::Jvm::LocalRefsOfThisThread(env);
    // The count is -1 when the heap cannot be walked. Without this check, two failed counts would
    // compare as equal and the test would pass without measuring anything.
    ASSERT_GE(before, 0);
    const std::string wide = Bytes(u8"{\"name\":\"\u00E9\u4E2D\U0001F600\"}");
    for (int i = 0; i < 100000; ++i) {
        // Odd numbers use the event callback and even ones the game command. Of the even ones, 0,
        // 4, 8 and so on carry the text with characters of two, three and four bytes, the others
        // plain braces.
        if (i % 2 == 0)
            host::CallJavaGameCustomCommand(i, "game", "", "m2as-mg-log", i % 4 == 0 ? wide : "{}");
        else
            host::CallJavaAppCustomCommandEventCallback(i, "a2ms-notify-pause-game", "{}");
    }
    // The 100000 calls of the loop and the one that created the handler; they are counted although
    // recording is off.
    EXPECT_EQ(HostCallCount(), 100001);
    // Compared exactly: a single reference left behind per call would raise the count by 100000.
    EXPECT_EQ(jvmtest::Jvm::LocalRefsOfThisThread(env), before);

    // Failing calls release theirs too (the exception and its description included).
    SetFlag("failInGameCommand", true);
    SetFlag("failInEventCallback", true);
    for (int i = 0; i < 2000; ++i) {
        EXPECT_THROW(host::CallJavaGameCustomCommand(i, "game", "", "m2as-login", "{}"), host::JavaHostError);
        EXPECT_THROW(host::CallJavaAppCustomCommandEventCallback(i, "s", "{}"), host::JavaHostError);
    }
    EXPECT_EQ(jvmtest::Jvm::LocalRefsOfThisThread(env), before);
}

TEST_F(JniBridge, ExceptionsOfTheHostBecomeErrorsAndAreCleared) {
    struct Case {
        const char* flag;
        std::function<void()> call;
        const char* expected;
    };
    const Case cases[] = {
        {"failInGameCommand", [] { host::CallJavaGameCustomCommand(5, "game", "", "m2as-login", "{}"); },
         "NativeBridge onGameCustomCommand failed: java.lang.IllegalArgumentException: host rejects "
         "m2as-login"},
        {"failInEventCallback",
         [] { host::CallJavaAppCustomCommandEventCallback(6, "a2ms-notify-pause-game", "{}"); },
         "NativeBridge onAppCustomCommandEventCallback failed: java.lang.UnsupportedOperationException: host "
         "cannot take the answer to a2ms-notify-pause-game"},
    };
    SetFlag("answerCommands", false);
    for (const Case& c : cases) {
        SetFlag(c.flag, true);
        // Caught by hand because the whole message is compared: the failing host method, the Java
        // exception's class and its own text.
        try {
            c.call();
            ADD_FAILURE() << c.flag << ": no error";
        } catch (const host::JavaHostError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
        // A Java exception left pending would make most further JNI calls invalid, including those
        // of SetFlag just below.
        EXPECT_FALSE(env->ExceptionCheck()) << c.flag;
        SetFlag(c.flag, false);
        EXPECT_NO_THROW(c.call()) << c.flag;  // the host works again
    }
}

TEST_F(JniBridge, DeliveriesFromJavaReachTheNamedObjectOrAreDropped) {
    struct Case {
        const char* name;
        const char* object;
        const char* method;
        // Without a value, Java passes null as the text, which must still be delivered and reach
        // the recorder as nullopt.
        std::optional<std::u16string> text;
        const char* warning;  // nullptr: delivered to the recorder
    };
    const Case cases[] = {
        {"text", "Echo", "OnEcho", u"hello", nullptr},
        {"null text", "Echo", "OnEcho", std::nullopt, nullptr},
        {"unknown object", "Nobody", "OnEcho", u"x", "no scene object named 'Nobody'"},
        {"unknown method", "Echo", "OnNothing", u"x", "SendMessage OnNothing has no receiver on 'Echo'"},
        {"null object name", nullptr, "OnEcho", u"x", "EngineMessages.sendMessage: null object name"},
        {"null method name", "Echo", nullptr, u"x", "EngineMessages.sendMessage: null method name"},
    };
    for (const Case& c : cases) {
        echo->texts.clear();
        log->Clear();
        JavaSendMessage(c.object, c.method, c.text);
        // One frame must be enough to hand over a text sent before it; the checks below do not
        // wait any longer.
        eng::Engine::Step(0.016);
        if (c.warning) {
            // A text that cannot be delivered ends as a warning in the engine's log.
            // JavaSendMessage would fail the test if the native method threw into Java instead.
            EXPECT_TRUE(echo->texts.empty()) << c.name;
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, c.warning)) << c.name;
        } else {
            ASSERT_EQ(echo->texts.size(), 1u) << c.name;
            EXPECT_EQ(echo->texts[0].has_value(), c.text.has_value()) << c.name;
        }
    }
}

TEST_F(JniBridge, AJavaThreadDeliversTenThousandTextsInOrderWhileFramesRun) {
    jmethodID id =
        env->GetStaticMethodID(hostClass, "deliverMany",
                               "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)Ljava/lang/Thread;");
    jstring o = env->NewStringUTF("Echo");
    jstring m = env->NewStringUTF("OnEcho");
    jstring p = env->NewStringUTF("n");
    // The host returns the Java thread that makes the deliveries. This thread goes on to run
    // frames, so sending and receiving overlap.
    jobject thread = env->CallStaticObjectMethod(hostClass, id, o, m, p, 10000);
    ASSERT_TRUE(jvmtest::CheckNoException(env, "deliverMany"));
    ASSERT_NE(thread, nullptr);
    int frames = 0;
    ASSERT_TRUE(WaitUntil([&] {
        ++frames;
        return echo->texts.size() >= 10000;
    }));
    // The wait ends at 10000 or more, so this also catches duplicates that have arrived by then.
    ASSERT_EQ(echo->texts.size(), 10000u);
    // The text carries its number, n0 to n9999, so a match at each index proves that none was
    // lost, repeated or overtaken.
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(echo->texts[i], "n" + std::to_string(i)) << i;
    for (jobject ref : {static_cast<jobject>(o), static_cast<jobject>(m), static_cast<jobject>(p), thread})
        env->DeleteLocalRef(ref);
}

TEST_F(JniBridge, ThreadsTheVmDoesNotKnowAreAttachedOnceAndDetachedAtTheirEnd) {
    SetFlag("answerCommands", false);
    const auto lastCaller = [&] {
        jmethodID id = env->GetStaticMethodID(hostClass, "lastCallerThread", "()Ljava/lang/String;");
        auto s = static_cast<jstring>(env->CallStaticObjectMethod(hostClass, id));
        std::string name =
            jvmtest::CheckNoException(env, "lastCallerThread") && s ? host::jni::ToUtf8(env, s) : "";
        env->DeleteLocalRef(s);
        return name;
    };
    const auto liveKorEngineThreads = [&] {
        jmethodID id = env->GetStaticMethodID(hostClass, "liveThreadsNamed", "(Ljava/lang/String;)I");
        jstring name = env->NewStringUTF("KorEngine");
        int n = env->CallStaticIntMethod(hostClass, id, name);
        jvmtest::CheckNoException(env, "liveThreadsNamed");
        env->DeleteLocalRef(name);
        return n;
    };
    // Taken as the starting point: a thread left over from earlier would blur the same check at
    // the end.
    EXPECT_EQ(liveKorEngineThreads(), 0);
    // The worker only notes its results here, and the main thread reads them after join, so no
    // lock is needed. An exception leaving the thread function would end the whole process, hence
    // a text for the failure.
    std::string failure;
    std::vector<std::string> callers;
    // A native thread calls into the host twice (attached by the runtime on its first call, as one Java
    // thread for both), then delivers a text through the native method with the environment it was given.
    std::thread worker([&] {
        // A JNI environment and local references are valid only in their own thread, so the worker
        // cannot use the fixture's env and hostClass and obtains its own.
        JNIEnv* own = nullptr;
        jclass cls = nullptr;
        const auto callerSeenByJava = [&] {
            jmethodID id = own->GetStaticMethodID(cls, "lastCallerThread", "()Ljava/lang/String;");
            auto s = static_cast<jstring>(own->CallStaticObjectMethod(cls, id));
            // A failed lookup still adds an entry, so the number of callers stays two and the
            // comparison of the names reports the problem.
            callers.push_back(!own->ExceptionCheck() && s ? host::jni::ToUtf8(own, s) : "?");
            own->DeleteLocalRef(s);
        };
        try {
            host::CallJavaGameCustomCommand(41, "game", "", "from-native-thread", "{}");
            // Asked for only after the first call into the host, which is what attaches this
            // thread.
            own = host::jni::CurrentEnv();
            if (!own) throw std::runtime_error("no env");
            cls = own->FindClass(kHostClass);
            callerSeenByJava();
            host::CallJavaGameCustomCommand(42, "game", "", "from-native-thread", "{}");
            callerSeenByJava();
        } catch (const std::exception& e) {
            failure = e.what();
            return;
        }
        jclass messages = own->FindClass(host::jni::kEngineMessagesClass);
        jmethodID id = own->GetStaticMethodID(messages, "sendMessage",
                                              "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
        jstring o = own->NewStringUTF("Echo"), m = own->NewStringUTF("OnEcho"),
                t = own->NewStringUTF("native");
        own->CallStaticVoidMethod(messages, id, o, m, t);
        if (own->ExceptionCheck()) failure = "sendMessage threw";
        for (jobject ref : {static_cast<jobject>(o), static_cast<jobject>(m), static_cast<jobject>(t),
                            static_cast<jobject>(messages), static_cast<jobject>(cls)})
            own->DeleteLocalRef(ref);
    });
    // Ending the thread is also what triggers its detaching, which is checked further down.
    worker.join();
    EXPECT_EQ(failure, "");
    ASSERT_EQ(callers.size(), 2u);
    EXPECT_EQ(callers[0].rfind("KorEngine#", 0), 0u) << callers[0];
    // The same text for both calls shows that the thread stayed attached between them.
    EXPECT_EQ(callers[1], callers[0]);
    EXPECT_EQ(Rows("calls").size(), 2u);
    // The sender has already ended by now; its text must still arrive in a later frame.
    ASSERT_TRUE(WaitUntil([&] { return !echo->texts.empty(); }));
    EXPECT_EQ(echo->texts[0], "native");
    // Detached when it ended.
    EXPECT_EQ(liveKorEngineThreads(), 0);

    // The main thread, already known to the VM, is not attached again.
    host::CallJavaGameCustomCommand(43, "game", "", "from-main-thread", "{}");
    // The thread that creates a VM through the invocation API is known to Java as main, so another
    // name here would mean a second attachment.
    EXPECT_EQ(lastCaller().rfind("main#", 0), 0u) << lastCaller();
}

// The handler's constructor throws: no object is kept, and the next call tries again.
class JniBridgeFreshHandler : public JvmTest {
  protected:
    // A handler, once created, serves the whole process, so its constructor can be made to fail
    // only before another test has called the host.
    bool NeedsFreshHandler() const override { return true; }
};

TEST_F(JniBridgeFreshHandler, AConstructorThatThrowsFailsTheCallAndIsTriedAgain) {
    SetFlag("answerCommands", false);
    SetFlag("failInConstructor", true);
    // The second attempt must run into the constructor's exception again and give the same
    // message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            host::CallJavaGameCustomCommand(1, "game", "", "m2as-login", "{}");
            ADD_FAILURE() << "no error";
        } catch (const host::JavaHostError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "NativeBridge cannot create "
                      "tech.kor.tov.engine.hub.real.unity.running.UnityGameCustomCommandHandler: "
                      "java.lang.IllegalStateException: host handler refused to start");
        }
        EXPECT_FALSE(env->ExceptionCheck());
    }
    SetFlag("failInConstructor", false);
    host::CallJavaGameCustomCommand(2, "game", "", "m2as-login", "{}");
    host::CallJavaAppCustomCommandEventCallback(3, "a2ms-notify-pause-game", "{}");
    // The failed attempts count neither as instances nor as calls: one handler now exists and has
    // taken both later calls.
    EXPECT_EQ(HostInstances(), 1);
    EXPECT_EQ(Rows("calls").size(), 2u);
}

// Hosts that do not keep the contract: no class at all, or a class without the methods.
class JniBridgeNoHost : public JvmTest {
  protected:
    // With this class path the fixture leaves hostClass null, so SetFlag, Rows and the other
    // helpers for the test host cannot be used here.
    jvmtest::ClassPath Path() const override { return jvmtest::ClassPath::NoHost; }
};

TEST_F(JniBridgeNoHost, AMissingHandlerClassFailsEveryCall) {
    const std::string expected =
        "cannot find tech.kor.tov.engine.hub.real.unity.running.UnityGameCustomCommandHandler: "
        "java.lang.ClassNotFoundException: tech.kor.tov.engine.hub.real.unity.running."
        "UnityGameCustomCommandHandler";
    // Calls 0 and 2 use the game command and call 1 the event callback. All give the same text,
    // since the missing class is noticed before any method matters.
    for (int i = 0; i < 3; ++i) {
        try {
            if (i % 2)
                host::CallJavaAppCustomCommandEventCallback(i, "a2ms-notify-pause-game", "{}");
            else
                host::CallJavaGameCustomCommand(i, "game", "", "m2as-login", "{}");
            ADD_FAILURE() << "no error";
        } catch (const host::JavaHostError& e) {
            EXPECT_EQ(std::string(e.what()), "NativeBridge " + expected);
        }
        EXPECT_FALSE(env->ExceptionCheck());
    }
}

class JniBridgeBrokenHost : public JvmTest {
  protected:
    jvmtest::ClassPath Path() const override { return jvmtest::ClassPath::BrokenHost; }
};

TEST_F(JniBridgeBrokenHost, MissingMethodsFailTheirCalls) {
    struct Case {
        std::function<void()> call;
        const char* expected;
    };
    // The messages carry the JNI signature: J is the 64-bit id, each Ljava/lang/String; one text,
    // and the final V means that nothing is returned.
    const Case cases[] = {
        {[] { host::CallJavaGameCustomCommand(1, "game", "", "m2as-login", "{}"); },
         "NativeBridge cannot find "
         "onGameCustomCommand(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V: "
         "java.lang.NoSuchMethodError: onGameCustomCommand"},
        {[] { host::CallJavaAppCustomCommandEventCallback(2, "a2ms-notify-pause-game", "{}"); },
         "NativeBridge cannot find onAppCustomCommandEventCallback(JLjava/lang/String;Ljava/lang/String;)V: "
         "java.lang.NoSuchMethodError: onAppCustomCommandEventCallback"},
    };
    // The second round shows that a failed lookup is reported again in the same way and is not
    // mistaken for a method already found.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            try {
                c.call();
                ADD_FAILURE() << c.expected << ": no error";
            } catch (const host::JavaHostError& e) {
                EXPECT_EQ(std::string(e.what()), c.expected);
            }
            EXPECT_FALSE(env->ExceptionCheck());
        }
    }
}

// The app lacks the runtime's Java class: attaching says so, the host cannot deliver, calls into it still
// work (the handler class is then found through FindClass).
class JniBridgeWithoutRuntimeClass : public JvmTest {
  protected:
    // The test host is present here, so the fixture's helpers work, but SetUp does not insist that
    // attaching succeeds.
    jvmtest::ClassPath Path() const override { return jvmtest::ClassPath::HostWithoutRuntime; }
};

TEST_F(JniBridgeWithoutRuntimeClass, AttachingReportsItAndCallsStillReachTheHost) {
    EXPECT_FALSE(attached);
    // The line was written while SetUp attached the VM; the fixture's log capture exists before
    // that and still holds it.
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Error,
                      "JNI: no class tech/kor/engine/EngineMessages, the host cannot deliver texts to the "
                      "engine: java.lang.NoClassDefFoundError: tech/kor/engine/EngineMessages"));
    SetFlag("answerCommands", false);
    host::CallJavaGameCustomCommand(3, "game", "", "m2as-login", "{}");
    host::CallJavaAppCustomCommandEventCallback(4, "a2ms-notify-pause-game", "{}");
    // Only the direction from Java to the engine is lost; both calls from the engine arrive at a
    // single handler.
    EXPECT_EQ(Rows("calls").size(), 2u);
    EXPECT_EQ(HostInstances(), 1);
}

}  // namespace
