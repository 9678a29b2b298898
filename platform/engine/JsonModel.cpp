#include "platform/engine/JsonModel.h"

namespace eng::json_detail {

namespace {

const char* TypeName(const Value& v) {
    if (v.IsNull()) return "null";
    if (v.IsBool()) return "a boolean";
    if (v.IsString()) return "a string";
    if (v.IsObject()) return "an object";
    if (v.IsArray()) return "an array";
    if (v.IsInt64() || v.IsUint64()) return "an integer";
    if (v.IsDouble()) return "a number that is not a 64-bit integer";
    return "a value";
}

}  // namespace

void ThrowType(std::string_view key, const char* expected, const Value& got) {
    throw JsonTypeError("JSON key '" + std::string(key) + "' expects " + expected + ", got " + TypeName(got));
}

void Parse(rapidjson::Document& doc, std::string_view text) {
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    doc.Parse<kFlags>(text.data(), text.size());
    if (doc.HasParseError()) {
        size_t offset = doc.GetErrorOffset();
        throw JsonParseError(offset, std::string("JSON parse error at offset ") + std::to_string(offset) + ": " +
                                         rapidjson::GetParseError_En(doc.GetParseError()));
    }
}

}  // namespace eng::json_detail
