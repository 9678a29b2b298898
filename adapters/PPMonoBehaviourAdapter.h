// PPMonoBehaviourAdapter: a client instance only, whatever the network mode, and a class name that can be
// given after the component was added.
//
// When the component is created it calls InitClientInstance(ILClsName); added at run time with an empty name
// it makes nothing until code calls InitClientInstance with one. Engine events go to the callback fields as
// in NormalBehaviorAdapter; the instance reference is never cleared. There is no server instance.
#pragma once

#include <string>
#include <vector>

#include "adapters/ComponentAdapter.h"

class PPMonoBehaviourAdapter : public ComponentAdapter<eng::Component> {
  public:
    PPMonoBehaviourAdapter() = default;
    explicit PPMonoBehaviourAdapter(std::string ilClsName) { ILClsName = std::move(ilClsName); }

    std::vector<std::string> data;

    // Sets ILClsName; makes the client instance when the name is not empty and there is none yet. Failures of
    // the creation reach the caller (see HotFixFunctionHelper).
    void InitClientInstance(const std::string& clsName);

    // Creation is InitClientInstance(ILClsName); destruction calls onDestroyAction and keeps the reference.
    void Awake() override;
    void OnDestroy() override;

  protected:
    const char* AdapterName() const override { return "PPMonoBehaviourAdapter"; }
};
