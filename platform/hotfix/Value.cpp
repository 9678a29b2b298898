/*
 * Keeps managed objects reachable from native code through GC handles, and names and describes
 * them. An Instance takes its handle from the domain's HandleTable and gives it back in Reset;
 * ObjectRef shares one Instance between copies. The table's mutex guards the handle set, and its
 * alive flag turns false once, in ReleaseAll, after which taking, releasing and reading handles do
 * nothing or give null. ConstructorIsEmpty stands apart: it inspects a constructor's IL.
 */
#include "platform/hotfix/Value.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>

#include <cstring>

#include "platform/hotfix/Runtime.h"

namespace hotfix {
namespace detail {

HandleTable::~HandleTable() {
    ReleaseAll();
}

// Returns 0 for "no handle", both for a null object and once the table has been released; Instance
// treats 0 as empty.
uint32_t HandleTable::Take(MonoObject* object) {
    std::lock_guard lock(mutex);
    if (object == nullptr || !alive) return 0;
    // False asks for a handle that does not pin: the collector may still move the object, which is
    // why Get asks for the target on every call.
    uint32_t handle = mono_gchandle_new(object, false);
    handles.insert(handle);
    CountHandle(1);
    return handle;
}

void HandleTable::Release(uint32_t handle) {
    std::lock_guard lock(mutex);
    if (handle == 0 || !alive) return;
    // Erasing first means a handle that is not recorded is ignored instead of being freed and
    // counted down again.
    if (handles.erase(handle) == 0) return;
    mono_gchandle_free(handle);
    CountHandle(-1);
}

void HandleTable::ReleaseAll() {
    std::lock_guard lock(mutex);
    if (!alive) return;
    for (uint32_t handle : handles) mono_gchandle_free(handle);
    // The count is taken before the set is cleared: three open handles give CountHandle(-3).
    // Clearing first would leave the total unchanged.
    CountHandle(-static_cast<int>(handles.size()));
    handles.clear();
    alive = false;
}

}  // namespace detail

std::string ClassFullName(MonoClass* klass) {
    if (klass == nullptr) return {};
    std::string name = mono_class_get_name(klass);
    MonoClass* outer = mono_class_get_nesting_type(klass);
    // The recursion ends at the outermost class, which supplies the namespace: Inner within Outer
    // in Ns gives "Ns.Outer" and then "Ns.Outer/Inner".
    if (outer != nullptr) return ClassFullName(outer) + "/" + name;
    std::string ns = mono_class_get_namespace(klass);
    return ns.empty() ? name : ns + "." + name;
}

bool ConstructorIsEmpty(MonoMethod* ctor) {
    if (ctor == nullptr || std::strcmp(mono_method_get_name(ctor), ".ctor") != 0) return false;
    MonoClass* klass = mono_method_get_class(ctor);
    MonoClass* object = mono_get_object_class();
    if (mono_class_get_parent(klass) != object || mono_class_is_valuetype(klass)) return false;
    if (mono_signature_get_param_count(mono_method_signature(ctor)) != 0) return false;
    // Constructing an instance can trigger the static constructor, so a class that has one is
    // never reported as empty.
    if (mono_class_get_method_from_name(klass, ".cctor", 0) != nullptr) return false;
    MonoMethodHeader* header = mono_method_get_header(ctor);
    if (header == nullptr) return false;
    uint32_t size = 0, maxStack = 0, locals = 0;
    mono_bool initLocals = 0;
    const unsigned char* code = mono_method_header_get_code(header, &size, &maxStack);
    mono_method_header_get_locals(header, &locals, &initLocals);
    const bool plain = code != nullptr && locals == 0 && mono_method_header_get_num_clauses(header) == 0;
    // ldarg.0; call <token>; ret, with any nops between (debug builds of some compilers add them).
    constexpr unsigned char kNop = 0x00, kLdarg0 = 0x02, kCall = 0x28, kRet = 0x2a;
    uint32_t token = 0;
    bool ok = plain;
    // The shortest accepted body has 7 bytes: ldarg.0 moves at from 0 to 1, the call opcode with
    // its 4-byte token moves it to 6, and ret must then be the last byte (6 + 1 == 7). Anything
    // after ret, even a nop, makes the answer false.
    uint32_t at = 0;
    auto skipNops = [&] {
        while (at < size && code[at] == kNop) ++at;
    };
    if (ok) {
        skipNops();
        ok = at < size && code[at++] == kLdarg0;
    }
    if (ok) {
        skipNops();
        ok = at + 5 <= size && code[at] == kCall;
        if (ok) std::memcpy(&token, code + at + 1, sizeof token);  // little-endian, as IL is
        at += 5;
    }
    if (ok) {
        skipNops();
        ok = at + 1 == size && code[at] == kRet;
    }
    // The code pointer belongs to the header, so this comes after the last read of the bytes; the
    // token has been copied out by then. Every path after the header was obtained passes here.
    mono_metadata_free_mh(header);
    if (!ok) return false;
    // The byte pattern only shows that something is called. The token has to resolve to Object's
    // own constructor, otherwise the call could have effects.
    MonoMethod* callee = mono_get_method(mono_class_get_image(klass), token, nullptr);
    return callee != nullptr && mono_method_get_class(callee) == object &&
           std::strcmp(mono_method_get_name(callee), ".ctor") == 0;
}

Instance::Instance(std::shared_ptr<detail::HandleTable> table, MonoObject* object)
    : table_(std::move(table)) {
    if (table_) handle_ = table_->Take(object);
    // Without a handle the table is dropped too, so an empty Instance neither keeps the table
    // alive nor reports a domain.
    if (handle_ == 0) table_.reset();
}

Instance::Instance(Instance&& other) noexcept : table_(std::move(other.table_)), handle_(other.handle_) {
    other.handle_ = 0;
}

Instance& Instance::operator=(Instance&& other) noexcept {
    if (this != &other) {
        // The handle held so far is released before the new one is taken over. The self-assignment
        // test matters because Reset would otherwise drop the very handle being moved.
        Reset();
        table_ = std::move(other.table_);
        handle_ = other.handle_;
        other.handle_ = 0;
    }
    return *this;
}

MonoObject* Instance::Get() const {
    // After ReleaseAll the stored number refers to a freed handle, so alive is tested before the
    // runtime is asked for the target.
    if (handle_ == 0 || !table_ || !table_->alive) return nullptr;
    return mono_gchandle_get_target(handle_);
}

MonoClass* Instance::Class() const {
    MonoObject* object = Get();
    return object != nullptr ? mono_object_get_class(object) : nullptr;
}

std::string Instance::TypeName() const {
    return ClassFullName(Class());
}

void Instance::Reset() {
    if (table_) table_->Release(handle_);
    table_.reset();
    handle_ = 0;
}

ObjectRef::ObjectRef(Instance&& instance) {
    if (instance) instance_ = std::make_shared<const Instance>(std::move(instance));
}

ObjectRef::ObjectRef(std::shared_ptr<detail::HandleTable> table, MonoObject* object) {
    if (object != nullptr && table) instance_ = std::make_shared<const Instance>(std::move(table), object);
}

const std::shared_ptr<detail::HandleTable>& ObjectRef::Table() const {
    // The function returns a reference, so an empty ObjectRef needs a lasting null pointer to
    // refer to.
    static const std::shared_ptr<detail::HandleTable> kNone;
    return instance_ ? instance_->Table() : kNone;
}

std::string Describe(const Value& v) {
    // One overload per alternative of Value; std::visit does not compile if one is left without a
    // match. Doubles print with six decimals, so 1.5 gives "double 1.500000".
    struct Visitor {
        std::string operator()(std::monostate) const { return "nil"; }
        std::string operator()(bool b) const { return b ? "bool true" : "bool false"; }
        std::string operator()(int64_t i) const { return "int " + std::to_string(i); }
        std::string operator()(double d) const { return "double " + std::to_string(d); }
        std::string operator()(const std::string& s) const { return "text \"" + s + "\""; }
        std::string operator()(const ObjectRef& o) const {
            return o ? "object " + o.TypeName() : "object (null)";
        }
    };
    return std::visit(Visitor{}, v);
}

}  // namespace hotfix
