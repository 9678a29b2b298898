// The managed facade (Kor/KorMGSDK.cs, compiled into the KORCPP assembly) must declare exactly the operations
// of the facade table, with the same parameter and result types: its internal calls are produced from the
// table, and a declaration without a registered call (or the reverse) fails only when a game calls it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "bool debug, Action<bool, string> callback" -> "bool, Action<bool, string>": the type of each parameter,
// split at the commas outside angle brackets, without the parameter's name.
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
            current += (c == '\n' || c == '\t') ? ' ' : c;
        }
    }
    if (!Trim(current).empty()) params.push_back(current);
    std::string out;
    for (const std::string& param : params) {
        std::string p = Trim(param);
        p = Trim(p.substr(0, p.find_last_of(' ')));  // drops the name
        out += (out.empty() ? "" : ", ") + p;
    }
    return out;
}

// Every extern method of the managed source: name -> "result (parameter types)". Declarations have the form
// "public static extern <result> <name>(<parameters>);".
std::map<std::string, std::string> ManagedSignatures(const std::string& source) {
    std::map<std::string, std::string> out;
    const std::string marker = "public static extern ";
    for (size_t at = source.find(marker); at != std::string::npos; at = source.find(marker, at + 1)) {
        const size_t open = source.find('(', at);
        const size_t close = source.find(')', open);
        if (open == std::string::npos || close == std::string::npos) break;
        std::istringstream head(source.substr(at + marker.size(), open - at - marker.size()));
        std::string result, name;
        head >> result >> name;
        EXPECT_EQ(out.count(name), 0u) << name << " is declared twice";
        out[name] = result + " (" + ParameterTypes(source.substr(open + 1, close - open - 1)) + ")";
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
