/*
 * Ends the program when an absent handle is dereferenced, after printing which object and field it
 * probably came from. AbsentRefError takes the behaviour now running from Updating::Current() and
 * has FieldHolding search the registered fields of that object's components for a handle with the
 * same type, index and generation.
 */
#include "engine/scene/Updating.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {
namespace {
std::string Demangled(const std::type_info& t) {
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string n = d ? d : t.name();
    std::free(d);
    return n;
}

// The registered field of a component of the object (the running behaviour first) that
// holds this handle, as "Type.field"; empty when none does.
std::string FieldHolding(const Behaviour& running, const std::type_info& type, uint32_t index, uint32_t generation) {
    auto scan = [&](const Component& c) -> std::string {
        const TypeInfo* t = c.typeInfo();
        if (!t) return {};
        for (const FieldInfo* f : t->allFields())
            if (f->holds && f->holds(c, type, index, generation)) return t->name + "." + f->name;
        return {};
    };
    if (std::string f = scan(running); !f.empty()) return f;
    for (auto& c : running.sceneObject().components())
        if (c.get() != &running)
            if (std::string f = scan(*c); !f.empty()) return f;
    return {};
}
}  // namespace

void AbsentRefError(const std::type_info& type, uint32_t index, uint32_t generation) {
    std::string where;
    // With no behaviour running there is no object to search, and the message gives only the
    // handle's type.
    if (const Behaviour* b = Updating::Current()) {
        where = " while running '" + CheckContext::PathOf(b->sceneObject()) + "' (" + b->typeName() + ")";
        std::string field = FieldHolding(*b, type, index, generation);
        where += field.empty() ? ", held by no registered field of that object" : ", in its field " + field;
    }
    std::fprintf(stderr, "fatal: dereferenced an absent handle of type %s (its object was destroyed or never set)%s\n",
                 Demangled(type).c_str(), where.c_str());
    std::abort();
}

}  // namespace hw
