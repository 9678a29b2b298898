// Internal calls of the SDK assembly's engine classes (KorEngine.*) and the engine adaptors.
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/LogOrigin.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/CallbackTypes.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/EngineEnums.h"
#include "platform/hotfix/EngineTypes.h"
#include "platform/hotfix/IdTable.h"
#include "platform/hotfix/ManagedCall.h"
#include "platform/hotfix/Runtime.h"

namespace hotfix {
namespace {

// Engine objects handed to managed code, by instance id (weak handles, swept once the table has doubled).
IdTable<eng::Handle<eng::Object>, Guarded>& Objects() {
    // Allocated with new and not deleted, so no static destructor can take the table away from
    // code that still resolves ids during shutdown.
    static auto* table = new IdTable<eng::Handle<eng::Object>, Guarded>;  // lives until process exit
    return *table;
}

// Turns an id into a reference of the wanted type. Id 0, a destroyed object and an object of
// another kind all arrive at the same null check, because dynamic_cast of a null pointer is null.
// Bindings that can do without a target call ResolveEngineObject instead and get nullptr rather
// than an exception.
template <class T>
T& Resolve(int64_t id) {
    auto* object = dynamic_cast<T*>(ResolveEngineObject(id));
    if (object == nullptr) throw NullReferenceError("the engine object was destroyed or is of another kind");
    return *object;
}

// Finds the parameterless method declared on base, then asks Mono which body a virtual call on
// this object would run. A class with its own Update yields a different method, which is returned;
// a class that merely inherits it yields the declared one, and the result is nullptr.
// BehaviourComponent::Call takes nullptr as nothing to run.
MonoMethod* Overridden(MonoObject* object, MonoClass* base, const char* name) {
    MonoMethod* declared = mono_class_get_method_from_name(base, name, 0);
    if (declared == nullptr) return nullptr;
    MonoMethod* impl = mono_object_get_virtual_method(object, declared);
    // The base bodies are empty: skip the call when the class does not override.
    return impl != nullptr && impl != declared ? impl : nullptr;
}

// Delegate equality as managed code sees it (same target and method): System.Delegate.Equals.
bool DelegatesEqual(const ObjectRef& a, MonoObject* b) {
    MonoClass* delegateClass = mono_class_from_name(mono_get_corlib(), "System", "Delegate");
    MonoMethod* equals = mono_class_get_method_from_name(delegateClass, "Equals", 1);
    if (equals == nullptr) return false;
    // Mono expects the object pointer itself for a reference-type argument; a value type would
    // need the address of its data instead.
    void* args[] = {b};
    MonoObject* result = detail::InvokeManaged(equals, a.Get(), args, a.Table());
    return Marshal<bool>::FromResult(result, a.Table());
}

// --- KorEngine.Debug / Time
void DebugWrite(LogSeverity severity, const std::string& message) {
    eng::GameLogScope game;  // the game's own line
    switch (severity) {
        case LogSeverity::Info:
            return eng::Log::Info(message);
        case LogSeverity::Warning:
            return eng::Log::Warning(message);
        case LogSeverity::Error:
            return eng::Log::Error(message);
    }
}
double TimeNow() {
    return eng::Time::time();
}
double TimeDelta() {
    return eng::Time::deltaTime();
}
int64_t TimeFrameCount() {
    return eng::Time::frameCount();
}

// --- KorEngine.Object
bool ObjectIsAlive(int64_t id) {
    // Does not go through Resolve, because a destroyed object is an ordinary answer here and must
    // not throw.
    return ResolveEngineObject(id) != nullptr;
}
std::string ObjectGetName(int64_t id) {
    return Resolve<eng::Object>(id).name();
}
void ObjectSetName(int64_t id, std::string name) {
    eng::Object& object = Resolve<eng::Object>(id);
    // A game object takes the name directly, while a component passes it on to the game object
    // that owns it. Renaming through a component therefore renames the whole game object.
    if (auto* go = dynamic_cast<eng::GameObject*>(&object)) return go->setName(std::move(name));
    if (auto* component = dynamic_cast<eng::Component*>(&object))
        component->gameObject()->setName(std::move(name));
}
void ObjectDestroy(int64_t id, float delay) {
    eng::Destroy(ResolveEngineObject(id), delay);
}
void ObjectDontDestroyOnLoad(int64_t id) {
    eng::DontDestroyOnLoad(ResolveEngineObject(id));
}

// --- KorEngine.GameObject / Component
int64_t GameObjectCreate(std::string name) {
    return EngineObjectId(eng::GameObject::Create(std::move(name)));
}
int64_t GameObjectFind(const std::string& path) {
    return EngineObjectId(eng::GameObject::Find(path));
}
bool GameObjectActiveSelf(int64_t id) {
    return Resolve<eng::GameObject>(id).activeSelf();
}
bool GameObjectActiveInHierarchy(int64_t id) {
    return Resolve<eng::GameObject>(id).activeInHierarchy();
}
void GameObjectSetActive(int64_t id, bool active) {
    Resolve<eng::GameObject>(id).SetActive(active);
}
int64_t GameObjectTransform(int64_t id) {
    return EngineObjectId(Resolve<eng::GameObject>(id).transform());
}

ObjectRef GameObjectAddComponent(int64_t id, const std::string& typeName) {
    eng::GameObject& go = Resolve<eng::GameObject>(id);
    AppDomain& domain = AppDomain::Calling();
    MonoClass* klass = domain.FindClass(typeName);
    if (klass == nullptr) throw NotFoundError("type '" + typeName + "' is not loaded in this domain");
    auto* adaptor = dynamic_cast<ComponentAdaptor*>(domain.FindAdaptor(klass, &typeid(eng::Component)));
    if (adaptor == nullptr)
        throw TypeError("no component adaptor is registered for '" + typeName + "' (is it a KorBehaviour?)");
    ObjectRef instance(domain.Instantiate(typeName));
    if (adaptor->AddTo(go, instance) == nullptr) throw std::runtime_error("cannot add '" + typeName + "'");
    return instance;
}

ObjectRef GameObjectGetComponent(int64_t id, const std::string& typeName) {
    eng::GameObject& go = Resolve<eng::GameObject>(id);
    MonoClass* klass = AppDomain::Calling().FindClass(typeName);
    if (klass == nullptr) return {};
    for (BehaviourComponent* component : go.GetComponents<BehaviourComponent>()) {
        MonoClass* actual = component->ILInstance().Class();
        if (actual != nullptr && (actual == klass || mono_class_is_subclass_of(actual, klass, true)))
            return component->ILInstance();
    }
    return {};
}

int64_t ComponentGameObject(int64_t id) {
    return EngineObjectId(Resolve<eng::Component>(id).gameObject());
}

// --- KorEngine.Transform
void TransformGetVector(int64_t id, TransformVector which, eng::Vector3* out) {
    // One entry point serves all five vectors: the enum picks the getter, and the result goes into
    // the caller's storage through out instead of being returned.
    eng::Transform& t = Resolve<eng::Transform>(id);
    switch (which) {
        case TransformVector::Position:
            *out = t.position();
            return;
        case TransformVector::LocalPosition:
            *out = t.localPosition();
            return;
        case TransformVector::EulerAngles:
            *out = t.eulerAngles();
            return;
        case TransformVector::LocalEulerAngles:
            *out = t.localEulerAngles();
            return;
        case TransformVector::LocalScale:
            *out = t.localScale();
            return;
    }
}

void TransformSetVector(int64_t id, TransformVector which, const eng::Vector3* v) {
    eng::Transform& t = Resolve<eng::Transform>(id);
    switch (which) {
        case TransformVector::Position:
            return t.setPosition(*v);
        case TransformVector::LocalPosition:
            return t.setLocalPosition(*v);
        case TransformVector::EulerAngles:
            return t.setEulerAngles(*v);
        case TransformVector::LocalEulerAngles:
            return t.setLocalEulerAngles(*v);
        case TransformVector::LocalScale:
            return t.setLocalScale(*v);
    }
}

void TransformGetRotation(int64_t id, eng::Quaternion* out) {
    *out = Resolve<eng::Transform>(id).rotation();
}
void TransformSetRotation(int64_t id, const eng::Quaternion* q) {
    Resolve<eng::Transform>(id).setRotation(*q);
}

int64_t TransformGetParent(int64_t id) {
    return EngineObjectId(Resolve<eng::Transform>(id).parent());
}
// A parent of 0 detaches; the engine refuses (with a warning) a parent that is the transform itself or one of
// its descendants, and the transform stays where it was.
void TransformSetParent(int64_t id, int64_t parent, bool worldPositionStays) {
    eng::Transform& t = Resolve<eng::Transform>(id);
    t.SetParent(parent == 0 ? nullptr : &Resolve<eng::Transform>(parent), worldPositionStays);
}

// --- KorEngine.KorBehaviour
int64_t BehaviourStartCoroutine(int64_t id, const ObjectRef& routine) {
    auto& component = Resolve<BehaviourComponent>(id);
    if (!routine) throw NullReferenceError("routine is null");
    std::unique_ptr<eng::IEnumerator> enumerator = AppDomain::Calling().Adapt<eng::IEnumerator>(routine);
    if (!enumerator)
        throw TypeError("no enumerator adaptor is registered for " + routine.TypeName() +
                        " (System.Collections.IEnumerator)");
    eng::Coroutine started =
        component.StartCoroutine(std::shared_ptr<eng::IEnumerator>(std::move(enumerator)));
    return started ? 1 : 0;
}
void BehaviourStopAllCoroutines(int64_t id) {
    Resolve<BehaviourComponent>(id).StopAllCoroutines();
}
bool BehaviourGetEnabled(int64_t id) {
    return Resolve<BehaviourComponent>(id).enabled();
}
void BehaviourSetEnabled(int64_t id, bool enabled) {
    Resolve<BehaviourComponent>(id).setEnabled(enabled);
}

// --- KorEngine.SceneManagement
int32_t SceneBuildIndex(int32_t handle) {
    return eng::Scene{handle}.buildIndex();
}
std::string SceneName(int32_t handle) {
    return eng::Scene{handle}.name();
}
bool SceneLoad(int32_t buildIndex) {
    return eng::SceneManager::LoadScene(buildIndex);
}
int32_t SceneGetActive() {
    return eng::SceneManager::GetActiveScene().handle;
}

// Scene listeners that managed code added, per domain; removed from the engine when the domain goes.
struct SceneListeners {
    // Pairs the managed delegate with the engine's listener id. The delegate is what a later
    // removal is matched against; the id is what the engine needs to unregister it.
    std::vector<std::pair<ObjectRef, int>> listeners;
};
std::map<AppDomain*, SceneListeners>& SceneListenerTable() {
    // The key is the domain's address, so the dispose hook must erase the entry; otherwise a later
    // domain allocated at the same address would inherit a stale list.
    static auto* table = new std::map<AppDomain*, SceneListeners>;  // lives until process exit
    return *table;
}

void SceneAddActiveChanged(const ManagedDelegate& listener) {
    if (!listener) throw NullReferenceError("listener is null");
    AppDomain& domain = AppDomain::Calling();
    auto callback = domain.DelegateManager().ConvertDelegate<EventCallback<eng::Scene, eng::Scene>>(listener);
    const int id = eng::SceneManager::AddActiveSceneChanged(
        [callback](eng::Scene previous, eng::Scene next) { callback(previous, next); });
    auto [it, fresh] = SceneListenerTable().try_emplace(&domain);
    if (fresh) {
        domain.AddDisposeHook([d = &domain] {
            auto found = SceneListenerTable().find(d);
            if (found == SceneListenerTable().end()) return;
            for (const auto& entry : found->second.listeners) eng::SceneManager::RemoveListener(entry.second);
            SceneListenerTable().erase(found);
        });
    }
    it->second.listeners.emplace_back(listener.Object(), id);
}

void SceneRemoveActiveChanged(const ManagedDelegate& listener) {
    auto it = SceneListenerTable().find(&AppDomain::Calling());
    if (it == SceneListenerTable().end() || !listener) return;
    auto& list = it->second.listeners;
    MonoObject* target = listener.Object().Get();
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
        MonoObject* held = entry->first.Get();
        if (held == target || (held != nullptr && target != nullptr &&
                               mono_object_get_class(held) == mono_object_get_class(target) &&
                               DelegatesEqual(entry->first, target))) {
            eng::SceneManager::RemoveListener(entry->second);
            list.erase(entry);
            return;
        }
    }
}

// Each row binds a managed method, written as full class name, two colons and method name, to its
// native function. The text must agree exactly with the declaration in the SDK assembly, so
// renaming either side means changing both.
const InternalCall kSceneCalls[] = {
    {"KorEngine.SceneManagement.Scene::INTERNAL_BuildIndex", Icall<&SceneBuildIndex>()},
    {"KorEngine.SceneManagement.Scene::INTERNAL_Name", Icall<&SceneName>()},
    {"KorEngine.SceneManagement.SceneManager::INTERNAL_LoadScene", Icall<&SceneLoad>()},
    {"KorEngine.SceneManagement.SceneManager::INTERNAL_GetActiveScene", Icall<&SceneGetActive>()},
    {"KorEngine.SceneManagement.SceneManager::INTERNAL_AddActiveSceneChanged",
     Icall<&SceneAddActiveChanged>()},
    {"KorEngine.SceneManagement.SceneManager::INTERNAL_RemoveActiveSceneChanged",
     Icall<&SceneRemoveActiveChanged>()},
};

const InternalCall kEngineCalls[] = {
    {"KorEngine.Debug::INTERNAL_Write", Icall<&DebugWrite>()},
    {"KorEngine.Time::INTERNAL_time", Icall<&TimeNow>()},
    {"KorEngine.Time::INTERNAL_deltaTime", Icall<&TimeDelta>()},
    {"KorEngine.Time::INTERNAL_frameCount", Icall<&TimeFrameCount>()},
    {"KorEngine.Object::INTERNAL_IsAlive", Icall<&ObjectIsAlive>()},
    {"KorEngine.Object::INTERNAL_GetName", Icall<&ObjectGetName>()},
    {"KorEngine.Object::INTERNAL_SetName", Icall<&ObjectSetName>()},
    {"KorEngine.Object::INTERNAL_Destroy", Icall<&ObjectDestroy>()},
    {"KorEngine.Object::INTERNAL_DontDestroyOnLoad", Icall<&ObjectDontDestroyOnLoad>()},
    {"KorEngine.GameObject::INTERNAL_Create", Icall<&GameObjectCreate>()},
    {"KorEngine.GameObject::INTERNAL_Find", Icall<&GameObjectFind>()},
    {"KorEngine.GameObject::INTERNAL_GetActiveSelf", Icall<&GameObjectActiveSelf>()},
    {"KorEngine.GameObject::INTERNAL_GetActiveInHierarchy", Icall<&GameObjectActiveInHierarchy>()},
    {"KorEngine.GameObject::INTERNAL_SetActive", Icall<&GameObjectSetActive>()},
    {"KorEngine.GameObject::INTERNAL_GetTransform", Icall<&GameObjectTransform>()},
    {"KorEngine.GameObject::INTERNAL_AddComponent", Icall<&GameObjectAddComponent>()},
    {"KorEngine.GameObject::INTERNAL_GetComponent", Icall<&GameObjectGetComponent>()},
    {"KorEngine.Component::INTERNAL_GetGameObject", Icall<&ComponentGameObject>()},
    {"KorEngine.Transform::INTERNAL_GetVector", Icall<&TransformGetVector>()},
    {"KorEngine.Transform::INTERNAL_SetVector", Icall<&TransformSetVector>()},
    {"KorEngine.Transform::INTERNAL_GetRotation", Icall<&TransformGetRotation>()},
    {"KorEngine.Transform::INTERNAL_SetRotation", Icall<&TransformSetRotation>()},
    {"KorEngine.Transform::INTERNAL_GetParent", Icall<&TransformGetParent>()},
    {"KorEngine.Transform::INTERNAL_SetParent", Icall<&TransformSetParent>()},
    {"KorEngine.KorBehaviour::INTERNAL_StartCoroutine", Icall<&BehaviourStartCoroutine>()},
    {"KorEngine.KorBehaviour::INTERNAL_StopAllCoroutines", Icall<&BehaviourStopAllCoroutines>()},
    {"KorEngine.KorBehaviour::INTERNAL_GetEnabled", Icall<&BehaviourGetEnabled>()},
    {"KorEngine.KorBehaviour::INTERNAL_SetEnabled", Icall<&BehaviourSetEnabled>()},
};

}  // namespace

// Files the two tables under their namespace names. Both arrays have static storage, so they stay
// valid after this returns.
void RegisterEngineBindings() {
    BindingTable::AddGroup("KorEngine", kEngineCalls);
    BindingTable::AddGroup("KorEngine.SceneManagement", kSceneCalls);
}

int64_t EngineObjectId(eng::Object* object) {
    // Null and dead objects share id 0, so a caller can pass on whatever the engine returned
    // without checking it first.
    if (object == nullptr || !object->alive()) return 0;
    Objects().Put(object->GetInstanceID(), eng::Handle<eng::Object>(object));
    // Drops entries whose weak handle has gone empty. The object just added is alive, so its own
    // entry survives the sweep.
    Objects().SweepIfGrown([](const eng::Handle<eng::Object>& handle) { return !handle; });
    return object->GetInstanceID();
}

eng::Object* ResolveEngineObject(int64_t id) {
    if (id == 0) return nullptr;
    // Visit passes a null handle for an id the table does not hold, and Get gives null for a
    // destroyed object, so callers see both cases as nullptr.
    return Objects().Visit(id, [](const eng::Handle<eng::Object>* handle) -> eng::Object* {
        return handle != nullptr ? handle->Get() : nullptr;
    });
}

ObjectRef WrapEngineObject(AppDomain& domain, eng::Object* object) {
    if (object == nullptr || !object->alive()) return {};
    // A behaviour already has a managed instance, and that same instance is returned. A new
    // wrapper would lose the script's own fields and break reference comparison.
    if (auto* behaviour = dynamic_cast<BehaviourComponent*>(object)) return behaviour->ILInstance();
    const char* name = "KorEngine.Object";
    // More specific kinds are tested before Component, so a transform gets its own wrapper class
    // even if it also passes the Component test.
    if (dynamic_cast<eng::GameObject*>(object) != nullptr)
        name = "KorEngine.GameObject";
    else if (dynamic_cast<eng::Transform*>(object) != nullptr)
        name = "KorEngine.Transform";
    else if (dynamic_cast<eng::Component*>(object) != nullptr)
        name = "KorEngine.Component";
    MonoClass* klass = domain.FindClass(name);
    MonoClass* base = domain.FindClass("KorEngine.Object");
    MonoClassField* field = base != nullptr ? mono_class_get_field_from_name(base, "m_NativeId") : nullptr;
    if (klass == nullptr || field == nullptr)
        throw NotFoundError(std::string(name) + " is not loaded in this domain");
    detail::DomainScope scope(domain.Raw());
    // The wrapper holds only the id; no constructor is needed.
    ObjectRef wrapper = domain.Wrap(mono_object_new(domain.Raw(), klass));
    // Each call makes a new wrapper, so two wraps of one game object are different managed objects
    // carrying the same id. It is the id, not the reference, that tells whether they mean the same
    // engine object.
    int64_t id = EngineObjectId(object);
    mono_field_set_value(wrapper.Get(), field, &id);
    return wrapper;
}

Value FromEngValue(AppDomain& domain, const eng::Value& value) {
    switch (value.type()) {
        case eng::Value::Type::Nil:
            return Nil;
        case eng::Value::Type::Bool:
            return value.AsBool();
        case eng::Value::Type::Int:
            return value.AsInt();
        case eng::Value::Type::Double:
            return value.AsDouble();
        case eng::Value::Type::Text:
            return value.AsText();
        case eng::Value::Type::Object: {
            // A handle to a destroyed object gives a null pointer and therefore a null wrapper,
            // which becomes Nil; managed code never receives a wrapper made for a dead object
            // here.
            ObjectRef wrapper = WrapEngineObject(domain, value.AsObject().Get());
            if (!wrapper) return Nil;
            return wrapper;
        }
    }
    return Nil;
}

eng::Value ToEngValue(const Value& value) {
    struct Visitor {
        eng::Value operator()(std::monostate) const { return {}; }
        eng::Value operator()(bool b) const { return b; }
        eng::Value operator()(int64_t i) const { return i; }
        eng::Value operator()(double d) const { return d; }
        eng::Value operator()(const std::string& s) const { return s; }
        eng::Value operator()(const ObjectRef& o) const {
            MonoObject* object = o.Get();
            // A null reference, like a wrapper whose engine object has since been destroyed,
            // converts to the empty value. The TypeError below is kept for live managed objects
            // that do not derive from KorEngine.Object.
            if (object == nullptr) return {};
            MonoClass* klass = mono_object_get_class(object);
            // Climbs the base classes until KorEngine.Object, the level at which m_NativeId is
            // read. A script class several levels down and a plain GameObject wrapper thus take
            // the same path.
            for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k)) {
                if (ClassFullName(k) != "KorEngine.Object") continue;
                int64_t id = 0;
                mono_field_get_value(object, mono_class_get_field_from_name(k, "m_NativeId"), &id);
                eng::Object* engineObject = ResolveEngineObject(id);
                return engineObject != nullptr ? eng::Value(engineObject) : eng::Value();
            }
            throw TypeError("managed " + ClassFullName(klass) + " has no engine value form");
        }
    };
    return std::visit(Visitor{}, value);
}

// --- Component adaptor

BehaviourComponent::BehaviourComponent(ObjectRef instance) : AdaptorObject(std::move(instance)) {
    MonoObject* object = ILInstance().Get();
    // Without an instance all method pointers stay null, so every lifecycle call on this component
    // does nothing.
    if (object == nullptr) return;
    detail::DomainScope scope(ILInstance().Domain());
    MonoClass* klass = mono_object_get_class(object);
    MonoClass* base = klass;
    // Overrides are judged against KorBehaviour and not the direct parent. With Boss deriving from
    // Enemy and Enemy from KorBehaviour, an Awake written in Enemy still counts as an override for
    // a Boss.
    while (base != nullptr && ClassFullName(base) != "KorEngine.KorBehaviour")
        base = mono_class_get_parent(base);
    if (base == nullptr) throw TypeError(ClassFullName(klass) + " is not a KorEngine.KorBehaviour");
    // The managed object learns its native id now, so that gameObject works in Awake.
    MonoClass* objectClass = mono_class_get_parent(mono_class_get_parent(base));  // KorEngine.Object
    if (MonoClassField* field = mono_class_get_field_from_name(objectClass, "m_NativeId")) {
        int64_t id = EngineObjectId(this);
        mono_field_set_value(object, field, &id);
    }
    // The lookups by name happen once here, so the per-frame Update and LateUpdate calls cost no
    // search, and a method that is not overridden costs just a null check.
    awake_ = Overridden(object, base, "Awake");
    onEnable_ = Overridden(object, base, "OnEnable");
    start_ = Overridden(object, base, "Start");
    update_ = Overridden(object, base, "Update");
    lateUpdate_ = Overridden(object, base, "LateUpdate");
    onDisable_ = Overridden(object, base, "OnDisable");
    onDestroy_ = Overridden(object, base, "OnDestroy");
}

void BehaviourComponent::Call(MonoMethod* method) {
    if (method == nullptr) return;
    // The instance is checked before the cached method is used, because those method pointers are
    // of no use once the domain that loaded the class is gone.
    MonoObject* object = ILInstance().Get();
    if (object == nullptr) return;  // the domain was disposed
    detail::InvokeManaged(method, object, nullptr, ILInstance().Table());
}

// The caller owns the component returned here, and it is attached to no game object. The domain
// parameter goes unused because the instance reference already knows its domain.
std::unique_ptr<AdaptorObject> ComponentAdaptor::CreateCLRInstance(AppDomain&, ObjectRef instance) {
    return std::make_unique<BehaviourComponent>(std::move(instance));
}

// Unlike CreateCLRInstance, this hands the caller no ownership: the game object creates the
// component from the instance. GameObjectAddComponent treats a null result as failure.
BehaviourComponent* ComponentAdaptor::AddTo(eng::GameObject& gameObject, ObjectRef instance) {
    return gameObject.AddComponent<BehaviourComponent>(std::move(instance));
}

// --- Enumerator adaptor

namespace {

// Starts from the interface's declaration and lets Mono find the object's implementation. A search
// by short name on the object's class could miss it, since C# iterators implement the non-generic
// Current explicitly, under a name that includes the interface.
MonoMethod* EnumeratorMethod(MonoObject* object, const char* name) {
    MonoClass* iface = mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator");
    MonoMethod* declared = mono_class_get_method_from_name(iface, name, 0);
    return declared != nullptr ? mono_object_get_virtual_method(object, declared) : nullptr;
}

}  // namespace

ManagedEnumerator::ManagedEnumerator(ObjectRef enumerator) : AdaptorObject(std::move(enumerator)) {}

bool ManagedEnumerator::MoveNext() {
    MonoObject* object = ILInstance().Get();
    if (object == nullptr) return false;  // the domain was disposed: the routine ends
    // Comes after the check for a disposed domain, so a routine left over from one ends quietly
    // whatever thread steps it, while a live one must pass the thread check before managed code
    // runs.
    detail::RequireCallableThread();
    detail::DomainScope scope(ILInstance().Domain());
    MonoMethod* method = EnumeratorMethod(object, "MoveNext");
    if (method == nullptr) return false;
    MonoObject* result = detail::InvokeManaged(method, object, nullptr, ILInstance().Table());
    // The managed bool comes back boxed and is unpacked here; false tells the runner that the
    // routine has finished.
    return Marshal<bool>::FromResult(result, ILInstance().Table());
}

eng::YieldInstruction ManagedEnumerator::Current() {
    MonoObject* object = ILInstance().Get();
    if (object == nullptr) return eng::YieldInstruction::Null();
    detail::RequireCallableThread();
    detail::DomainScope scope(ILInstance().Domain());
    MonoMethod* method = EnumeratorMethod(object, "get_Current");
    if (method == nullptr) return eng::YieldInstruction::Null();
    MonoObject* current = detail::InvokeManaged(method, object, nullptr, ILInstance().Table());
    // This is the ordinary "yield return null": the routine resumes on the next frame.
    if (current == nullptr) return eng::YieldInstruction::Null();
    MonoClass* klass = mono_object_get_class(current);
    if (ClassFullName(klass) == "KorEngine.WaitForSeconds") {
        // Starts at zero, so if the class has no such field the wait has zero length. Mono copies
        // the field's raw bytes into this variable, so the managed field must be a float as well.
        float seconds = 0;
        if (MonoClassField* field = mono_class_get_field_from_name(klass, "seconds"))
            mono_field_get_value(current, field, &seconds);
        return eng::YieldInstruction::Seconds(seconds);
    }
    MonoClass* iface = mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator");
    // A yielded iterator is wrapped in a ManagedEnumerator of its own, using the same handle
    // table, so nesting works to any depth: when the inner one yields another iterator, its own
    // Current takes this branch again.
    if (mono_object_isinst(current, iface) != nullptr)
        return eng::YieldInstruction::Nested(
            std::make_shared<ManagedEnumerator>(ObjectRef(ILInstance().Table(), current)));
    // Any other value is ignored and waits one frame: "yield return 5" arrives as a boxed integer,
    // matches neither test and behaves like null.
    return eng::YieldInstruction::Null();
}

// The object is returned as an AdaptorObject but is also an eng::IEnumerator, the interface
// BehaviourStartCoroutine asks Adapt for.
std::unique_ptr<AdaptorObject> EnumeratorAdaptor::CreateCLRInstance(AppDomain&, ObjectRef instance) {
    return std::make_unique<ManagedEnumerator>(std::move(instance));
}

}  // namespace hotfix
