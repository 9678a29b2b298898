/*
 * Maps component type names to the functions that add or fetch them on a game object. Register
 * fills one process-wide map; Add and Get look the name up through Find, which throws for an
 * unknown name, while Has only tests.
 */
#include "platform/lua/ComponentRegistry.h"

#include <map>
#include <stdexcept>

namespace luab {

namespace {
struct Entry {
    ComponentRegistry::Adder adder;
    ComponentRegistry::Getter getter;
};
std::map<std::string, Entry, std::less<>>& Entries() {
    // Built on first use, so registration works even during static initialisation. The transparent
    // std::less<> lets Find search by string_view without building a string.
    static std::map<std::string, Entry, std::less<>> entries;
    return entries;
}
const Entry& Find(std::string_view name) {
    auto it = Entries().find(name);
    if (it == Entries().end())
        throw std::invalid_argument("unknown component type '" + std::string(name) + "'");
    return it->second;
}
}  // namespace

void ComponentRegistry::Register(const std::string& name, Adder adder, Getter getter) {
    // Registering a name again replaces both functions.
    Entries()[name] = Entry{std::move(adder), std::move(getter)};
}

eng::Component* ComponentRegistry::Add(eng::GameObject& go, std::string_view name) {
    const Entry& e = Find(name);
    if (!e.adder) throw std::invalid_argument("component type '" + std::string(name) + "' cannot be added");
    return e.adder(go);
}

eng::Component* ComponentRegistry::Get(const eng::GameObject& go, std::string_view name) {
    return Find(name).getter(go);
}

bool ComponentRegistry::Has(std::string_view name) {
    return Entries().count(name) != 0;
}

std::vector<std::string> ComponentRegistry::Names() {
    std::vector<std::string> out;
    // The map is ordered, so names come out sorted.
    for (auto& [name, e] : Entries()) out.push_back(name);
    return out;
}

}  // namespace luab
