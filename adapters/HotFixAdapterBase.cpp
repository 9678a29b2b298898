#include "adapters/HotFixAdapterBase.h"

#include <stdexcept>

#include "adapters/DroppedCallback.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/NetworkManager.h"

std::string HotFixAdapterBase::ServerClassName(std::string_view serverClsName) {
    if (serverClsName.find('.') != std::string_view::npos) return std::string(serverClsName);
    return "Server." + std::string(serverClsName);
}

bool HotFixAdapterBase::Live(const char* event) const {
    if (!destroyed_) return true;
    auto* self = const_cast<HotFixAdapterBase*>(this);
    eng::Log::Warning(std::string(AdapterName()) + " on '" + self->Self().name() + "': " + event +
                      " after the adapter was destroyed, dropped");
    return false;
}

HotFixValue HotFixAdapterBase::AdapterValue() {
    if (HotFixFunctionHelper::UseDll() && managedFace_) return managedFace_(Self());
    return eng::Handle<eng::Object>(&Self());
}

void HotFixAdapterBase::CreateInstancesByMode() {
    auto mode = net::NetworkManagerMode::Offline;
    if (auto* manager = net::NetworkManager::singleton(); manager != nullptr && manager->alive())
        mode = manager->mode();
    else if (!ServerClsName.empty() || !ILClsName.empty())
        eng::Log::Info(std::string(AdapterName()) + " on '" + Self().name() +
                       "': no network manager, the instances are made as offline");
    if (!ServerClsName.empty() && mode != net::NetworkManagerMode::ClientOnly) CreateServerInstance();
    if (!ILClsName.empty() && mode != net::NetworkManagerMode::ServerOnly) CreateClientInstance();
}

void HotFixAdapterBase::CreateServerInstance() {
    const std::string name = ServerClassName(ServerClsName);
    const NativeClass* klass = NativeTypeRegistry::Find(name);
    if (klass == nullptr) throw std::invalid_argument("native server class '" + name + "' is not registered");
    HotFixArgs args{eng::Handle<eng::Object>(Self().gameObject()), eng::Handle<eng::Object>(&Self())};
    _serverType = klass;
    _serverInstance = klass->Construct(args);
}

void HotFixAdapterBase::CreateClientInstance() {
    HotFixArgs args{eng::Handle<eng::Object>(Self().gameObject()), AdapterValue()};
    _clientInstance = HotFixFunctionHelper::InstantiateObject(ILClsName, &args);
}

HotFixValue HotFixAdapterBase::CallClient(std::string_view method, const HotFixArgs* args) {
    if (std::holds_alternative<std::monostate>(_clientInstance)) return std::monostate{};
    return HotFixFunctionHelper::DoFunction(_clientInstance, ILClsName, method, args);
}

std::optional<HotFixValue> HotFixAdapterBase::CallServer(std::string_view method, const HotFixArgs* args) {
    if (!_serverInstance || _serverType == nullptr) return std::nullopt;
    const NativeClass::Method* m = _serverType->FindMethod(method);
    if (m == nullptr) return std::nullopt;
    static const HotFixArgs kNone;
    // Held here: the method may clear the adapter's reference (destroying the adapter from inside).
    NativeInstance self = _serverInstance;
    return _serverType->Invoke(*m, self, args != nullptr ? *args : kNone);
}

void HotFixAdapterBase::Fire(const std::function<void()>& action, const char* event) {
    if (!action) return;
    if (!Live(event)) return;
    // A copy: the callback may replace or clear its own field.
    std::function<void()> call = action;
    call();
}

void HotFixAdapterBase::ClearInstances() {
    _clientInstance = std::monostate{};
    _serverInstance = NativeInstance();
}

std::string HotFixAdapterBase::CallbackLabel(std::string_view event) {
    return DroppedCallbackLabel(std::string(AdapterName()) + " (" + ILClsName + ")", Self(), event);
}
