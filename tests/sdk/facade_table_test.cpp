// The managed facade (Kor/KorMGSDK.cs, compiled into the KORCPP assembly) must declare exactly the operations
// of the facade table, with the same parameter and result types: its internal calls are produced from the
// table, and a declaration without a registered call (or the reverse) fails only when a game calls it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/FacadeTable.h"
#include "sdk/KorMGSDK.h"

namespace {

using namespace Kor::KorMGSDK;

// The managed spelling of a facade type.
template <class T>
struct CSharp;
template <>
struct CSharp<void> {
    static std::string Name() { return "void"; }
};
template <>
struct CSharp<bool> {
    static std::string Name() { return "bool"; }
};
template <>
struct CSharp<int32_t> {
    static std::string Name() { return "int"; }
};
template <>
struct CSharp<const char*> {
    static std::string Name() { return "string"; }
};
template <>
struct CSharp<const eng::OptString&> {
    static std::string Name() { return "string"; }
};
template <>
struct CSharp<GameCallback> {
    static std::string Name() { return "Action<bool, string>"; }
};
template <>
struct CSharp<EventCallback> {
    static std::string Name() { return "Action<string>"; }
};
template <>
struct CSharp<StateChangeCallback> {
    static std::string Name() { return "Action<string, string>"; }
};

template <class R, class... A>
std::string Signature(R (*)(A...)) {
    std::string out = CSharp<R>::Name() + " (";
    std::string sep;
    ((out += sep + CSharp<A>::Name(), sep = ", "), ...);
    return out + ")";
}

std::map<std::string, std::string> TableSignatures() {
    std::map<std::string, std::string> out;
#define KOR_TEST_OPERATION(op, ...) out[#op] = Signature(&KorMGSDK::op);
#define KOR_TEST_COMMAND(op, params, args, logged, cmd, param, state, payload) KOR_TEST_OPERATION(op)
    KOR_FACADE_OTHERS(KOR_TEST_OPERATION)
    KOR_FACADE_COMMANDS(KOR_TEST_COMMAND)
    KOR_FACADE_EVENTS(KOR_TEST_OPERATION)
#undef KOR_TEST_COMMAND
#undef KOR_TEST_OPERATION
    return out;
}

// "bool debug, Action<bool, string> callback" -> "bool, Action<bool, string>": the type of each parameter,
// split at the commas outside angle brackets.
std::string ParameterTypes(const std::string& list) {
    std::vector<std::string> params;
    std::string current;
    int depth = 0;
    for (char c : list) {
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == ',' && depth == 0) {
            params.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) params.push_back(current);
    std::string out;
    for (std::string p : params) {
        p = std::regex_replace(p, std::regex(R"(^\s+|\s+$)"), "");
        p = std::regex_replace(p, std::regex(R"(\s+\w+$)"), "");  // the parameter's name
        p = std::regex_replace(p, std::regex(R"(\s+)"), " ");
        out += (out.empty() ? "" : ", ") + p;
    }
    return out;
}

// Every extern method of the managed class KorMGSDK: name -> "result (parameter types)".
std::map<std::string, std::string> ManagedSignatures(const std::string& source) {
    std::map<std::string, std::string> out;
    const std::regex declaration(R"(public\s+static\s+extern\s+(\w+)\s+(\w+)\s*\(([^)]*)\)\s*;)");
    for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
        const std::string name = (*it)[2];
        EXPECT_EQ(out.count(name), 0u) << name << " is declared twice";
        out[name] = std::string((*it)[1]) + " (" + ParameterTypes((*it)[3]) + ")";
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FacadeTable, ManagedDeclarationsMatchTheTable) {
    const std::string source =
        ReadFile(std::string(KOR_SOURCE_DIR) + "/platform/hotfix/managed/Kor/KorMGSDK.cs");
    ASSERT_FALSE(source.empty());
    const std::map<std::string, std::string> table = TableSignatures();
    const std::map<std::string, std::string> managed = ManagedSignatures(source);
    for (const auto& [name, signature] : table) {
        auto it = managed.find(name);
        if (it == managed.end())
            ADD_FAILURE() << "KorMGSDK.cs does not declare " << name << ": " << signature;
        else
            EXPECT_EQ(it->second, signature) << name;
    }
    for (const auto& [name, signature] : managed)
        if (!table.count(name))
            ADD_FAILURE() << "KorMGSDK.cs declares " << name << " (" << signature << "), not in the table";
}

TEST(FacadeTable, ParameterTypesOfManagedDeclarations) {
    struct Case {
        const char* source;
        std::map<std::string, std::string> want;
    } cases[] = {
        {"public static extern void a();", {{"a", "void ()"}}},
        {"public static extern string b(int level);", {{"b", "string (int)"}}},
        {"[MethodImpl(MethodImplOptions.InternalCall)]\n public static extern void c(string userId,\n"
         "    Action<bool, string> callback);",
         {{"c", "void (string, Action<bool, string>)"}}},
        {"public static void NotExtern(int x) {}", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ManagedSignatures(c.source), c.want) << c.source;
}

}  // namespace
