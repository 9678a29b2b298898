// Adaptors between the SDK assembly's engine classes and the native engine.
//
// ComponentAdaptor covers KorEngine.KorBehaviour: a managed behaviour is driven by a native
// BehaviourComponent that forwards the engine's lifecycle calls to the managed virtuals (only those the class
// overrides). EnumeratorAdaptor covers System.Collections.IEnumerator: a managed iterator becomes an
// eng::IEnumerator for the engine's routine runner (Current null = next frame, KorEngine.WaitForSeconds =
// timed wait, another IEnumerator = nested routine, anything else = next frame).
//
// Both keep only GC handles of the domain: once the domain is disposed, a behaviour does nothing and a
// routine ends at its next step.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Value.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/CrossBindingAdaptor.h"

typedef struct _MonoMethod MonoMethod;

namespace hotfix {

// Ids of engine objects as managed code holds them (KorEngine.Object.m_NativeId).
int64_t EngineObjectId(eng::Object* object);
// The live engine object of that id, or nullptr.
eng::Object* ResolveEngineObject(int64_t id);

// The managed face of an engine object in the domain: a KorEngine.GameObject / Transform / Component /
// Object wrapper, or for a hot-fix behaviour its managed instance. A null ref for nullptr or a dead object.
// Needs the SDK assembly (KORCPP) loaded.
ObjectRef WrapEngineObject(AppDomain& domain, eng::Object* object);
// eng::Value -> Value: engine objects become their managed wrappers, everything else keeps its case.
Value FromEngValue(AppDomain& domain, const eng::Value& value);
// Value -> eng::Value: managed wrappers of engine objects become the objects; strings, numbers and bools keep
// their case. Other managed objects have no engine form: TypeError.
eng::Value ToEngValue(const Value& value);

class BehaviourComponent final : public eng::Component, public AdaptorObject {
  public:
    explicit BehaviourComponent(ObjectRef instance);

    void Awake() override { Call(awake_); }
    void OnEnable() override { Call(onEnable_); }
    void Start() override { Call(start_); }
    void Update() override { Call(update_); }
    void LateUpdate() override { Call(lateUpdate_); }
    void OnDisable() override { Call(onDisable_); }
    void OnDestroy() override { Call(onDestroy_); }

  private:
    void Call(MonoMethod* method);

    MonoMethod* awake_ = nullptr;
    MonoMethod* onEnable_ = nullptr;
    MonoMethod* start_ = nullptr;
    MonoMethod* update_ = nullptr;
    MonoMethod* lateUpdate_ = nullptr;
    MonoMethod* onDisable_ = nullptr;
    MonoMethod* onDestroy_ = nullptr;
};

class ComponentAdaptor final : public CrossBindingAdaptor {
  public:
    std::string BaseCLRType() const override { return "KorEngine.KorBehaviour"; }
    const std::type_info& AdaptorType() const override { return typeid(eng::Component); }
    // A detached native component for the behaviour.
    std::unique_ptr<AdaptorObject> CreateCLRInstance(AppDomain& domain, ObjectRef instance) override;
    // Attaches a native component for the behaviour to a scene object (Awake runs now if it is active).
    BehaviourComponent* AddTo(eng::GameObject& gameObject, ObjectRef instance);
};

class ManagedEnumerator final : public eng::IEnumerator, public AdaptorObject {
  public:
    explicit ManagedEnumerator(ObjectRef enumerator);
    bool MoveNext() override;
    eng::YieldInstruction Current() override;
};

class EnumeratorAdaptor final : public CrossBindingAdaptor {
  public:
    std::string BaseCLRType() const override { return ""; }
    std::vector<std::string> BaseCLRTypes() const override { return {"System.Collections.IEnumerator"}; }
    const std::type_info& AdaptorType() const override { return typeid(eng::IEnumerator); }
    std::unique_ptr<AdaptorObject> CreateCLRInstance(AppDomain& domain, ObjectRef instance) override;
};

}  // namespace hotfix
