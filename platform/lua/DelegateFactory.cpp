/*
 * Keeps a process-wide table from shape names to makers, each of which wraps a Lua function handle
 * as a std::function of one signature. Init fills it through the Register template, and Create by
 * name looks up a maker and runs it, so a shape has to be registered before it is asked for.
 */
#include "platform/lua/DelegateFactory.h"

#include <map>
#include <stdexcept>

#include "platform/engine/GameObject.h"

namespace luab {

namespace {
struct Registry {
    bool inited = false;
    std::map<std::string, DelegateFactory::Maker, std::less<>> makers;
};
Registry& Get() {
    static Registry r;
    return r;
}
}  // namespace

void DelegateFactory::Init() {
    Registry& r = Get();
    Register<void()>("Action");
    Register<void(bool, std::string)>("Action<bool,string>");
    Register<void(std::string)>("Action<string>");
    Register<void(std::string, std::string)>("Action<string,string>");
    Register<void(int)>("Action<int>");
    Register<void(bool)>("Action<bool>");
    Register<void(eng::GameObject*)>("Action<GameObject>");
    r.inited = true;
}

bool DelegateFactory::IsInited() {
    return Get().inited;
}

void DelegateFactory::Register(const std::string& shape, Maker maker) {
    // Assignment replaces a maker already held under this name, so a repeated Init leaves one
    // entry per shape and puts the built-in makers back.
    Get().makers[shape] = std::move(maker);
}

std::any DelegateFactory::Create(const std::string& shape, std::shared_ptr<LuaFunction> fn) {
    auto& makers = Get().makers;
    auto it = makers.find(shape);
    if (it == makers.end()) throw std::invalid_argument("DelegateFactory: unknown callback shape " + shape);
    // The std::any holds exactly the std::function type the shape was registered with, so the
    // caller's any_cast must name the same signature.
    return it->second(std::move(fn));
}

bool DelegateFactory::Has(const std::string& shape) {
    return Get().makers.count(shape) != 0;
}

std::vector<std::string> DelegateFactory::Shapes() {
    std::vector<std::string> out;
    for (auto& [name, maker] : Get().makers) out.push_back(name);
    return out;
}

}  // namespace luab
