/*
 * Turns a managed exception object into native text or into a thrown C++ exception. Both ways read
 * the class name and the Message and StackTrace properties with the same reader, and one composer
 * joins them, so a description and what() have the same form. The throwing way also keeps the
 * object, as a reference made with the handle table it is given.
 */
#include "platform/hotfix/ManagedException.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

namespace hotfix {
namespace {

// Runs the property's getter. A missing property, a getter that throws and a null value all give
// an empty text, so a broken exception class can still be reported.
std::string ReadStringProperty(MonoObject* object, const char* name) {
    MonoClass* klass = mono_object_get_class(object);
    MonoProperty* property = mono_class_get_property_from_name(klass, name);  // inherited ones too
    if (property == nullptr) return {};
    MonoObject* error = nullptr;
    MonoObject* value = mono_property_get_value(property, object, nullptr, &error);
    if (error != nullptr || value == nullptr) return {};
    char* utf8 = mono_string_to_utf8(reinterpret_cast<MonoString*>(value));
    std::string text = utf8 != nullptr ? utf8 : "";
    mono_free(utf8);
    return text;
}

std::string Compose(const std::string& type, const std::string& message, const std::string& trace) {
    std::string text = type + ": " + message;
    if (!trace.empty()) text += "\n" + trace;
    return text;
}

}  // namespace

// The base class is built first, so Compose reads the three strings before the members move them
// away.
ManagedException::ManagedException(std::string typeName, std::string message, std::string stackTrace,
                                   ObjectRef thrown)
    : std::runtime_error(Compose(typeName, message, stackTrace)),
      typeName_(std::move(typeName)),
      message_(std::move(message)),
      stackTrace_(std::move(stackTrace)),
      exception_(std::move(thrown)) {}

std::string DescribeManagedException(MonoObject* exception) {
    if (exception == nullptr) return "(null exception)";
    return Compose(ClassFullName(mono_object_get_class(exception)), ReadStringProperty(exception, "Message"),
                   ReadStringProperty(exception, "StackTrace"));
}

// The exception must not be null here, unlike in DescribeManagedException.
void ThrowManagedException(MonoObject* exception, const std::shared_ptr<detail::HandleTable>& table) {
    std::string type = ClassFullName(mono_object_get_class(exception));
    std::string message = ReadStringProperty(exception, "Message");
    std::string trace = ReadStringProperty(exception, "StackTrace");
    throw ManagedException(std::move(type), std::move(message), std::move(trace),
                           ObjectRef(table, exception));
}

}  // namespace hotfix
