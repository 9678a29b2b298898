#include "platform/hotfix/Value.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "platform/hotfix/Runtime.h"

namespace hotfix {
namespace detail {

HandleTable::~HandleTable() {
    ReleaseAll();
}

uint32_t HandleTable::Take(MonoObject* object) {
    std::lock_guard lock(mutex);
    if (object == nullptr || !alive) return 0;
    uint32_t handle = mono_gchandle_new(object, false);
    handles.insert(handle);
    CountHandle(1);
    return handle;
}

void HandleTable::Release(uint32_t handle) {
    std::lock_guard lock(mutex);
    if (handle == 0 || !alive) return;
    if (handles.erase(handle) == 0) return;
    mono_gchandle_free(handle);
    CountHandle(-1);
}

void HandleTable::ReleaseAll() {
    std::lock_guard lock(mutex);
    if (!alive) return;
    for (uint32_t handle : handles) mono_gchandle_free(handle);
    CountHandle(-static_cast<int>(handles.size()));
    handles.clear();
    alive = false;
}

}  // namespace detail

std::string ClassFullName(MonoClass* klass) {
    if (klass == nullptr) return {};
    std::string name = mono_class_get_name(klass);
    MonoClass* outer = mono_class_get_nesting_type(klass);
    if (outer != nullptr) return ClassFullName(outer) + "/" + name;
    std::string ns = mono_class_get_namespace(klass);
    return ns.empty() ? name : ns + "." + name;
}

Instance::Instance(std::shared_ptr<detail::HandleTable> table, MonoObject* object)
    : table_(std::move(table)) {
    if (table_) handle_ = table_->Take(object);
    if (handle_ == 0) table_.reset();
}

Instance::Instance(Instance&& other) noexcept : table_(std::move(other.table_)), handle_(other.handle_) {
    other.handle_ = 0;
}

Instance& Instance::operator=(Instance&& other) noexcept {
    if (this != &other) {
        Reset();
        table_ = std::move(other.table_);
        handle_ = other.handle_;
        other.handle_ = 0;
    }
    return *this;
}

MonoObject* Instance::Get() const {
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
    static const std::shared_ptr<detail::HandleTable> kNone;
    return instance_ ? instance_->Table() : kNone;
}

std::string Describe(const Value& v) {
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
