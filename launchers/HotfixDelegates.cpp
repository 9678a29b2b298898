// The delegate shapes and converters registered with every game domain.
#include <functional>
#include <string>

#include "launchers/ILRuntimeGameLauncher.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/CallbackTypes.h"

namespace Kor::KorMGSDK {
namespace {

using hotfix::EnumValue;
using hotfix::ManagedDelegate;
using hotfix::ObjectRef;

// Each converter wraps the managed delegate in the target callback, calling it as the action of the same
// parameters. Made once per process and shared by every domain.
template <class Target, class Sig>
const std::function<Target(const ManagedDelegate&)>& Converter() {
    // One static per pair of Target and Sig, built on first use. The lambda captures nothing, so
    // no domain or delegate is tied to it and sharing it between domains is possible.
    static const std::function<Target(const ManagedDelegate&)> convert = [](const ManagedDelegate& d) {
        // Sig must fit the target's parameters: TimerElapsedHandler is built from a
        // void(ObjectRef, ElapsedEventArgsRef) view of the delegate.
        return Target{d.As<Sig>()};
    };
    // The reference stays valid because the object is static.
    return convert;
}

}  // namespace

// Works on the manager of one domain, so it has to be called for each domain. The numbers at the
// line ends count the registrations, shapes and converters together. Method delegates list their
// parameter types; a converter names a target callback type and the signature behind it.
void RegisterHotfixDelegates(hotfix::AppDomain& domain) {
    hotfix::DelegateManager& dm = domain.DelegateManager();
    dm.RegisterMethodDelegate<std::string>();                             // 1
    dm.RegisterMethodDelegate<int32_t>();                                 // 2
    dm.RegisterMethodDelegate<float>();                                   // 3
    dm.RegisterMethodDelegate<double>();                                  // 4
    dm.RegisterMethodDelegate<bool>();                                    // 5
    dm.RegisterMethodDelegate<uint8_t>();                                 // 6
    dm.RegisterMethodDelegate<EnumValue>();                               // 7
    dm.RegisterMethodDelegate<ObjectRef>();                               // 8
    dm.RegisterMethodDelegate<hotfix::PointerEventDataRef>();             // 9
    dm.RegisterMethodDelegate<hotfix::ColliderRef>();                     // 10
    dm.RegisterMethodDelegate<hotfix::CollisionRef>();                    // 11
    dm.RegisterMethodDelegate<hotfix::Collision2DRef>();                  // 12
    dm.RegisterMethodDelegate<hotfix::Collider2DRef>();                   // 13
    // The order of the types is part of the shape: a bool followed by a string, not the reverse.
    dm.RegisterMethodDelegate<bool, std::string>();                       // 14
    dm.RegisterMethodDelegate<int32_t, int32_t>();                        // 15
    dm.RegisterMethodDelegate<float, float>();                            // 16
    dm.RegisterMethodDelegate<double, double>();                          // 17
    dm.RegisterMethodDelegate<std::string, std::string>();                // 18
    dm.RegisterMethodDelegate<bool, bool>();                              // 19
    dm.RegisterMethodDelegate<uint8_t, uint8_t>();                        // 20
    dm.RegisterMethodDelegate<EnumValue, EnumValue>();                    // 21
    dm.RegisterMethodDelegate<ObjectRef, hotfix::ElapsedEventArgsRef>();  // 22
    // Its signature repeats the two parameters of shape 22; the two entries must be changed
    // together.
    dm.RegisterDelegateConvertor<hotfix::TimerElapsedHandler>(            // 23
        Converter<hotfix::TimerElapsedHandler, void(ObjectRef, hotfix::ElapsedEventArgsRef)>());
    // The behaviour, the reader and the sending connection, in that order; converter 25 uses the
    // same three.
    dm.RegisterMethodDelegate<hotfix::NetworkBehaviourRef, hotfix::NetworkReaderRef,
                              hotfix::NetworkConnectionToClientRef>();  // 24
    dm.RegisterDelegateConvertor<hotfix::RemoteCallDelegate>(           // 25
        Converter<hotfix::RemoteCallDelegate, void(hotfix::NetworkBehaviourRef, hotfix::NetworkReaderRef,
                                                   hotfix::NetworkConnectionToClientRef)>());
    // The one function delegate here: bool is the result, and there are no parameters.
    dm.RegisterFunctionDelegate<bool>();                                                              // 26
    dm.RegisterDelegateConvertor<hotfix::TweenCallback>(Converter<hotfix::TweenCallback, void()>());  // 27
    // Written before its shape, number 29, as converter 31 is before 32; the pairs are matched by
    // type, not by position.
    dm.RegisterDelegateConvertor<hotfix::EventCallback<eng::Scene, eng::Scene>>(                      // 28
        Converter<hotfix::EventCallback<eng::Scene, eng::Scene>, void(eng::Scene, eng::Scene)>());
    dm.RegisterMethodDelegate<eng::Scene, eng::Scene>();                            // 29
    dm.RegisterMethodDelegate<hotfix::ILInstanceRef>();                             // 30
    dm.RegisterDelegateConvertor<hotfix::EventCallback<hotfix::BaseEventDataRef>>(  // 31
        Converter<hotfix::EventCallback<hotfix::BaseEventDataRef>, void(hotfix::BaseEventDataRef)>());
    dm.RegisterMethodDelegate<hotfix::BaseEventDataRef>();  // 32
    // Unsigned values have shapes of their own, apart from the int32_t ones numbered 2 and 15.
    dm.RegisterMethodDelegate<uint32_t>();                  // 33
    dm.RegisterMethodDelegate<uint32_t, uint32_t>();        // 34
    dm.RegisterDelegateConvertor<hotfix::EventCallback<>>(
        Converter<hotfix::EventCallback<>, void()>());          // 35
    // This converter and the next three add no shapes, because their parameters are already
    // covered: bool by 5, string by 1, float by 3 and ObjectRef by 8.
    dm.RegisterDelegateConvertor<hotfix::EventCallback<bool>>(  // 36
        Converter<hotfix::EventCallback<bool>, void(bool)>());
    dm.RegisterDelegateConvertor<hotfix::EventCallback<std::string>>(  // 37
        Converter<hotfix::EventCallback<std::string>, void(std::string)>());
    dm.RegisterDelegateConvertor<hotfix::EventCallback<float>>(  // 38
        Converter<hotfix::EventCallback<float>, void(float)>());
    dm.RegisterDelegateConvertor<hotfix::EventCallback<ObjectRef>>(  // 39
        Converter<hotfix::EventCallback<ObjectRef>, void(ObjectRef)>());
    // The second argument is itself a managed delegate and is passed in that form, without a
    // converter to a native callback.
    dm.RegisterMethodDelegate<std::string, ManagedDelegate>();  // 40
}

}  // namespace Kor::KorMGSDK
