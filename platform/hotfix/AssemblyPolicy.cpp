/*
 * Examines a C# assembly and lists, as readable phrases, what it refers to or contains that a
 * contained game may not use; an empty list means nothing was found. ContainedGameViolations opens
 * raw bytes as an image of its own, needs no AppDomain, and walks the metadata tables and IL
 * bytes. Its checks write into one shared std::set, so repeats collapse and the result comes out
 * sorted. UnverifiableCode instead needs the assembly loaded in a live domain, because it resolves
 * each method that has a body and hands it to the runtime's verifier; its findings keep method
 * table order. Both throw when the input cannot be examined at all.
 */
#include "platform/hotfix/AssemblyPolicy.h"

#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/opcodes.h>
#include <mono/metadata/row-indexes.h>
#include <mono/metadata/tokentype.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"

// The runtime's IL verifier (mono/metadata/verify.h, which needs glib's headers for its list type): the list
// is eglib's GSList, each entry a MonoVerifyInfo.
extern "C" {
// Stands in for GSList, so the data pointer must stay first and the next pointer second.
struct KorVerifyList {
    void* data;
    KorVerifyList* next;
};
// Read in place through KorVerifyList::data, so the order and types of these two fields must match
// the start of the runtime's MonoVerifyInfo.
struct KorVerifyInfo {
    char* message;
    int status;
};
KorVerifyList* mono_method_verify(MonoMethod* method, int level);
void mono_free_verify_list(KorVerifyList* list);
}

namespace hotfix {

namespace {

constexpr int kVerifyError = 1;                 // MONO_VERIFY_ERROR: invalid code
constexpr int kVerifyUnverifiable = 8;          // MONO_VERIFY_NOT_VERIFIABLE
constexpr int kVerifyStrict = 0;                // no MONO_VERIFY_NON_STRICT, visibility checked
constexpr uint32_t kImplInternalCall = 0x1000;  // MethodImplAttributes.InternalCall

// substr clamps to the length of s, so a text shorter than the prefix compares unequal instead of
// throwing: "Re" does not start with "Read".
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Why a reference to ns.type::member is refused, or nullptr.
const char* RefusedMember(std::string_view ns, std::string_view type, std::string_view member) {
    // An empty string still means refused, just without an extra reason in the message. Callers
    // must therefore compare the result with nullptr and not test for emptiness.
    if (ns == "System" && type == "Environment" && (member == "Exit" || member == "FailFast")) return "";
    if (ns == "System.Diagnostics" && (type == "Process" || type == "ProcessStartInfo")) return "";
    // These are prefixes, so "Read" covers ReadInt32 and "Free" covers FreeHGlobal. A member
    // matching none of them, such as SizeOf, gets nullptr at once, since no later rule concerns
    // Marshal.
    if (ns == "System.Runtime.InteropServices" && type == "Marshal") {
        for (std::string_view raw : {"Read", "Write", "Copy", "StructureToPtr", "PtrTo", "DestroyStructure",
                                     "GetDelegateForFunctionPointer", "GetObjectFor", "GetTypedObjectFor",
                                     "Free", "ReAlloc", "Zero"})
            if (StartsWith(member, raw)) return "";
        return nullptr;
    }
    // A span of any length over one variable: writes past it verify.
    if (ns == "System.Runtime.InteropServices" && type == "MemoryMarshal" &&
        (member == "CreateSpan" || member == "CreateReadOnlySpan"))
        return " (reaches past a variable)";
    if (ns == "System.Reflection") {
        if ((type == "MethodBase" || type == "MethodInfo" || type == "ConstructorInfo") && member == "Invoke")
            return " (reflection)";
        if ((type == "PropertyInfo" || type == "FieldInfo") && (member == "GetValue" || member == "SetValue"))
            return " (reflection)";
        if (type == "MethodInfo" && member == "CreateDelegate") return " (reflection)";
        // The prefix covers Load, LoadFrom and LoadFile; UnsafeLoadFrom does not begin with it and
        // needs its own comparison.
        if (type == "Assembly" && (StartsWith(member, "Load") || member == "UnsafeLoadFrom"))
            return " (loads code no check has seen)";
    }
    if (ns == "System" && type == "Type" && member == "InvokeMember") return " (reflection)";
    if (ns == "System" && type == "Delegate" && member == "CreateDelegate") return " (reflection)";
    // The member is not looked at: a reference to any member of System.AppDomain is refused,
    // property getters included.
    if (ns == "System" && type == "AppDomain") return " (loads code no check has seen)";
    if (ns == "System.Threading" && type == "Thread" && member == "ResetAbort")
        return " (cancels the watchdog's stop)";
    // Matching the start of the namespace includes the namespaces nested below it.
    if (StartsWith(ns, "System.Reflection.Emit") || StartsWith(ns, "Microsoft.CSharp.RuntimeBinder"))
        return " (makes code no check has seen)";
    return nullptr;
}

// File system members that write (create, change, move or delete files and folders). A contained C# game has
// no folder of its own to write to, so it writes none; reading stays.
bool WritesFiles(std::string_view type, std::string_view member) {
    // Tests the member against prefixes, so "Write" covers WriteAllText and "Create" covers
    // CreateText. The match is case-sensitive.
    auto any = [member](std::initializer_list<std::string_view> prefixes) {
        for (std::string_view prefix : prefixes)
            if (StartsWith(member, prefix)) return true;
        return false;
    };
    // Open is compared as a whole name because a prefix would also catch the reading calls
    // OpenRead and OpenText.
    if (type == "File")
        return any({"Write", "Append", "Create", "Delete", "Move", "Copy", "Replace", "Set", "Encrypt",
                    "Decrypt", "OpenWrite"}) ||
               member == "Open";
    if (type == "Directory") return any({"Create", "Delete", "Move", "Set"});
    // Property setters are methods named "set_" plus the property, for example set_IsReadOnly. The
    // capitalised "Set" does not match them, so both spellings are listed.
    if (type == "FileInfo" || type == "DirectoryInfo" || type == "FileSystemInfo")
        return any({"Create", "Delete", "MoveTo", "CopyTo", "Replace", "AppendText", "OpenWrite", "Encrypt",
                    "Decrypt", "Set", "set_"}) ||
               member == "Open";
    return false;
}

// Whether the first parameter of a method signature (a blob of the MemberRef) is a string: the path
// constructors of FileStream and StreamWriter.
bool FirstParameterIsString(MonoImage* image, uint32_t signature) {
    // A signature blob holds its length, a convention byte, an optional generic count, the
    // parameter count, the return type and then the parameters. A constructor taking one string is
    // 04 20 01 01 0E: length 4, instance call, one parameter, void, string.
    const char* blob = mono_metadata_blob_heap(image, signature);
    const char* p = blob;
    mono_metadata_decode_blob_size(p, &p);  // the blob's length
    const auto convention = static_cast<unsigned char>(*p++);
    // Bit 0x10 marks a generic method, whose signature has one more number here. Without this step
    // that number would be taken for the parameter count.
    if (convention & 0x10) mono_metadata_decode_value(p, &p);  // generic parameter count
    const uint32_t count = mono_metadata_decode_value(p, &p);
    if (count == 0) return false;
    // This holds for constructors only; another return type may take several bytes. The caller
    // checks for ".ctor" before calling.
    ++p;  // the return type of a constructor is void, one byte
    return static_cast<unsigned char>(*p) == MONO_TYPE_STRING;
}

// Takes a zero-based row, while metadata references count from one, so callers holding a reference
// subtract one first. The two parts go out through ns and name, and the joined name is returned;
// an empty namespace gives the bare name without a leading dot.
std::string TypeRefName(MonoImage* image, uint32_t row, std::string* ns, std::string* name) {
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_TYPEREF);
    uint32_t cols[MONO_TYPEREF_SIZE];
    mono_metadata_decode_row(table, static_cast<int>(row), cols, MONO_TYPEREF_SIZE);
    *ns = mono_metadata_string_heap(image, cols[MONO_TYPEREF_NAMESPACE]);
    *name = mono_metadata_string_heap(image, cols[MONO_TYPEREF_NAME]);
    return ns->empty() ? *name : *ns + "." + *name;
}

// Goes through the members the assembly refers to outside itself and adds at most one phrase per
// row, the first reason that applies. A reference is enough; whether the call is ever reached
// plays no part.
void CheckMemberRefs(MonoImage* image, std::set<std::string>& out) {
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_MEMBERREF);
    const int rows = mono_table_info_get_rows(table);
    for (int row = 0; row < rows; ++row) {
        uint32_t cols[MONO_MEMBERREF_SIZE];
        mono_metadata_decode_row(table, row, cols, MONO_MEMBERREF_SIZE);
        const uint32_t parent = cols[MONO_MEMBERREF_CLASS];
        // The low bits of the parent say which table it points into, and the rest is a row counted
        // from one. For example 0x29 has tag 1 (TypeRef) in its low three bits and row 5 above
        // them, which is read as zero-based row 4.
        if ((parent & MONO_MEMBERREF_PARENT_MASK) != MONO_MEMBERREF_PARENT_TYPEREF) continue;
        const uint32_t typeRow = parent >> MONO_MEMBERREF_PARENT_BITS;
        // Row 0 is the null reference; subtracting one from it would wrap the unsigned value
        // around.
        if (typeRow == 0) continue;
        std::string ns, name;
        const std::string full = TypeRefName(image, typeRow - 1, &ns, &name);
        std::string member = mono_metadata_string_heap(image, cols[MONO_MEMBERREF_NAME]);
        const char* why = RefusedMember(ns, name, member);
        // A property getter is tried again under the property's own name, with the four characters
        // of "get_" removed.
        if (why == nullptr && member.starts_with("get_")) why = RefusedMember(ns, name, member.substr(4));
        // The signature is decoded last, once the member is known to be a constructor, as
        // FirstParameterIsString requires. Constructors whose first parameter is not a string,
        // such as a StreamWriter over an existing stream, pass this test.
        if (why == nullptr && ns == "System.IO") {
            if (WritesFiles(name, member) ||
                ((name == "FileStream" || name == "StreamWriter") && member == ".ctor" &&
                 FirstParameterIsString(image, cols[MONO_MEMBERREF_SIGNATURE])))
                why = " (writes files)";
        }
        if (why == nullptr && StartsWith(ns, "System.IO.MemoryMappedFiles")) why = " (maps memory)";
        if (why != nullptr)
            out.insert(std::string("calls ").append(full).append(".").append(member).append(why));
    }
}

// Catches types that are named without a member being called, for instance as a field type or in
// typeof. Compiling with -unsafe marks the module with UnverifiableCodeAttribute, which leaves a
// reference to it in this table.
void CheckTypeRefs(MonoImage* image, std::set<std::string>& out) {
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_TYPEREF);
    const int rows = mono_table_info_get_rows(table);
    for (int row = 0; row < rows; ++row) {
        std::string ns, name;
        const std::string full = TypeRefName(image, static_cast<uint32_t>(row), &ns, &name);
        if (ns == "System.Security" && name == "UnverifiableCodeAttribute")
            out.insert("contains unverifiable pointer code (built with -unsafe)");
        else if (ns == "System.Diagnostics" && (name == "Process" || name == "ProcessStartInfo"))
            out.insert("uses " + full);
        else if (StartsWith(ns, "System.Reflection.Emit") || StartsWith(ns, "Microsoft.CSharp.RuntimeBinder"))
            out.insert("uses " + full + " (makes code no check has seen)");
    }
}

// Each row is one P/Invoke declaration, and each is reported whatever library it names.
void CheckImplMap(MonoImage* image, std::set<std::string>& out) {
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_IMPLMAP);
    const MonoTableInfo* modules = mono_image_get_table_info(image, MONO_TABLE_MODULEREF);
    const int rows = mono_table_info_get_rows(table);
    for (int row = 0; row < rows; ++row) {
        uint32_t cols[MONO_IMPLMAP_SIZE];
        mono_metadata_decode_row(table, row, cols, MONO_IMPLMAP_SIZE);
        std::string entry = mono_metadata_string_heap(image, cols[MONO_IMPLMAP_NAME]);
        std::string module = "?";
        const uint32_t scope = cols[MONO_IMPLMAP_SCOPE];
        // The scope is a row of the ModuleRef table counted from one. With two modules, a scope of
        // 0 or 3 keeps "?" as the name instead of reading outside the table.
        if (scope >= 1 && static_cast<int>(scope) <= mono_table_info_get_rows(modules))
            module = mono_metadata_string_heap(
                image,
                mono_metadata_decode_row_col(modules, static_cast<int>(scope) - 1, MONO_MODULEREF_NAME));
        out.insert(std::string("declares a P/Invoke of ").append(entry).append(" in ").append(module));
    }
}

// The code of a method body at `rva` (tiny or fat header), or an empty span.
std::span<const unsigned char> MethodCode(MonoImage* image, uint32_t rva) {
    // The span returned below points into the image's own memory, so it must not be used after the
    // image is closed.
    const auto* header = reinterpret_cast<const unsigned char*>(mono_image_rva_map(image, rva));
    if (header == nullptr) return {};
    // A tiny header is one byte: the low two bits are the tag 2 and the upper six the code length.
    // 0x2A therefore means 10 bytes of code starting right after it.
    if ((header[0] & 3) == 2) return {header + 1, static_cast<size_t>(header[0] >> 2)};
    if ((header[0] & 3) != 3) return {};
    // The high half of a fat header's second byte gives the header size in 4-byte words, so 0x30
    // means 12 bytes. The code size is put together byte by byte from little-endian data,
    // independent of host byte order and alignment.
    const size_t headerSize = static_cast<size_t>(header[1] >> 4) * 4;
    const uint32_t codeSize = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                              static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    return {header + headerSize, codeSize};
}

// Returns how many bytes follow an opcode as its operand, with ip at the first of them. The scan
// in CheckMethods depends on these sizes: one wrong value and operand bytes would be read as
// opcodes.
size_t OperandSize(int argument, const unsigned char* ip, const unsigned char* end) {
    switch (argument) {
        case MonoInlineNone:
            return 0;
        case MonoShortInlineVar:
        case MonoShortInlineBrTarget:
        case MonoShortInlineI:
            return 1;
        case MonoInlineVar:
            return 2;
        case MonoInlineR:
        case MonoInlineI8:
            return 8;
        // A switch holds a count and then that many 4-byte targets, so three targets take 4 + 3 *
        // 4 = 16 bytes. If even the count is cut off, the rest of the body is used up, which ends
        // the scan.
        case MonoInlineSwitch: {
            if (end - ip < 4) return static_cast<size_t>(end - ip);
            const uint32_t n = static_cast<uint32_t>(ip[0]) | static_cast<uint32_t>(ip[1]) << 8 |
                               static_cast<uint32_t>(ip[2]) << 16 | static_cast<uint32_t>(ip[3]) << 24;
            return 4 + static_cast<size_t>(n) * 4;
        }
        // Tokens, long branch targets, 32-bit integers and 32-bit floats all take four bytes.
        default:
            return 4;
    }
}

void CheckMethods(MonoImage* image, std::set<std::string>& out) {
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_METHOD);
    const int rows = mono_table_info_get_rows(table);
    for (int row = 0; row < rows; ++row) {
        uint32_t cols[MONO_METHOD_SIZE];
        mono_metadata_decode_row(table, row, cols, MONO_METHOD_SIZE);
        const std::string name = mono_metadata_string_heap(image, cols[MONO_METHOD_NAME]);
        // Must come before the test for a body, since an internal call has none and would be
        // skipped by it.
        if (cols[MONO_METHOD_IMPLFLAGS] & kImplInternalCall)
            out.insert("declares the internal call " + name + " (binds to the runtime by name)");
        if (cols[MONO_METHOD_RVA] == 0) continue;
        std::span<const unsigned char> code = MethodCode(image, cols[MONO_METHOD_RVA]);
        const unsigned char* ip = code.data();
        const unsigned char* end = ip + code.size();
        // An empty span from MethodCode has a null pointer, so such a method is passed over.
        while (ip != nullptr && ip < end) {
            // Leaves ip on the last byte of the opcode, which matters for two-byte opcodes. A byte
            // sequence that is no opcode ends the scan of this method only; the next row is still
            // read.
            const MonoOpcodeEnum op = mono_opcode_value(&ip, end);
            if (op < 0 || op >= MONO_CEE_LAST) break;
            if (op == MONO_CEE_CALLI || op == MONO_CEE_CPBLK || op == MONO_CEE_INITBLK ||
                op == MONO_CEE_LOCALLOC)
                out.insert(std::string("contains unverifiable pointer code (") + mono_opcode_name(op) +
                           " in " + name + ")");
            ++ip;  // past the opcode's last byte
            // Limiting the step to the bytes left keeps ip from moving beyond end when the last
            // operand is cut short.
            ip += std::min(OperandSize(mono_opcodes[op].argument, ip, end), static_cast<size_t>(end - ip));
        }
    }
}

// "Ns.Outer/Inner.Method".
std::string MethodName(MonoMethod* method) {
    // A nested type carries no namespace of its own, so the chain is climbed to the outermost
    // type, whose namespace is used. The names are then joined in reverse, with "/" between types
    // and "." before the method.
    std::vector<MonoClass*> nesting;  // innermost first
    for (MonoClass* k = mono_method_get_class(method); k != nullptr; k = mono_class_get_nesting_type(k))
        nesting.push_back(k);
    std::string name;
    if (!nesting.empty() && *mono_class_get_namespace(nesting.back()) != '\0')
        name.append(mono_class_get_namespace(nesting.back())).append(".");
    for (auto k = nesting.rbegin(); k != nesting.rend(); ++k)
        name.append(mono_class_get_name(*k)).append(k + 1 == nesting.rend() ? "." : "/");
    return name.append(mono_method_get_name(method));
}

// The verifier's first finding on the method's body, or empty. The list holds the latest finding first.
std::string VerifierFinding(MonoMethod* method) {
    KorVerifyList* list = mono_method_verify(method, kVerifyStrict);
    std::string finding;
    // Runs through the whole list and overwrites earlier matches, so the text that remains is from
    // the last matching entry, which is the earliest finding. Entries of other severities are
    // ignored.
    for (KorVerifyList* entry = list; entry != nullptr; entry = entry->next) {
        const auto* info = static_cast<const KorVerifyInfo*>(entry->data);
        if ((info->status == kVerifyError || info->status == kVerifyUnverifiable) && info->message != nullptr)
            finding = info->message;
    }
    // Frees the messages along with the list; finding already holds its own copy.
    mono_free_verify_list(list);
    return finding;
}

}  // namespace

// Throws std::logic_error for a disposed domain, including one whose unload is still pending,
// because assembly.image is valid only until disposal.
std::vector<std::string> UnverifiableCode(AppDomain& domain, const LoadedAssembly& assembly) {
    detail::RequireCallableThread();
    if (domain.Disposed() || assembly.image == nullptr)
        throw std::logic_error("UnverifiableCode: the assembly is not loaded in a live domain");
    // Resolving methods below requires the assembly's domain to be current.
    detail::DomainScope scope(domain.Raw());
    MonoImage* image = assembly.image;
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_METHOD);
    const int rows = mono_table_info_get_rows(table);
    std::vector<std::string> found;
    for (int row = 0; row < rows; ++row) {
        if (mono_metadata_decode_row_col(table, row, MONO_METHOD_RVA) == 0) continue;  // no body
        // A method token is the table's tag in the top byte plus a row counted from one:
        // zero-based row 4 becomes 0x06000005.
        const uint32_t token = MONO_TOKEN_METHOD_DEF | static_cast<uint32_t>(row + 1);
        MonoMethod* method = mono_get_method(image, token, nullptr);
        // A method that cannot be resolved cannot be verified either, so it counts as a finding,
        // and the loop goes on to the rest.
        if (method == nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "contains a method the runtime cannot read (token 0x%08x)",
                          token);
            found.emplace_back(text);
            continue;
        }
        const std::string finding = VerifierFinding(method);
        if (!finding.empty())
            found.push_back("contains unverifiable code in " + MethodName(method) + " (" + finding + ")");
    }
    return found;
}

// Throws LoadError for bytes that do not open as an image, so an empty result is returned only
// after the four checks have run.
std::vector<std::string> ContainedGameViolations(std::span<const uint8_t> code) {
    detail::RequireCallableThread();
    // The runtime takes the length as 32 bits; a larger size would be cut down by the cast below.
    if (code.empty() || code.size() > std::numeric_limits<uint32_t>::max())
        throw LoadError("cannot load assembly: no bytes or too large");
    // Atomic so that checks running on several threads at once still get different names.
    static std::atomic<int> serial{0};
    // A name of its own: the runtime registers images by name, process-wide.
    const std::string name = "kor-check-" + std::to_string(++serial) + ".dll";
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    // The first true asks the runtime to copy the bytes, so the caller's buffer is not kept and
    // the const_cast only satisfies the parameter type.
    MonoImage* image = mono_image_open_from_data_with_name(
        reinterpret_cast<char*>(const_cast<uint8_t*>(code.data())), static_cast<uint32_t>(code.size()), true,
        &status, false, name.c_str());
    if (image == nullptr || status != MONO_IMAGE_OK)
        throw LoadError(std::string("cannot load assembly: ") + mono_image_strerror(status));
    std::set<std::string> found;
    CheckMemberRefs(image, found);
    CheckTypeRefs(image, found);
    CheckImplMap(image, found);
    CheckMethods(image, found);
    // Closed only after the last check, since the checks read names and code straight from the
    // image. The phrases in found are copies and outlive it.
    mono_image_close(image);
    return {found.begin(), found.end()};
}

}  // namespace hotfix
