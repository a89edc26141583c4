// Reads a Roblox XML model (the installed plugin file) into a tree of items, as Studio loads it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta::studio_harness {

struct ModelProperty {
    std::string type;  // the element's name: string, ProtectedString, bool, token, Vector3, …
    std::string name;
    std::string text;
    // Sub-elements of a structured value (X, Y, Z of a Vector3), in document order.
    std::vector<std::pair<std::string, std::string>> fields;
};

struct ModelItem {
    std::string class_name;
    std::string referent;
    std::vector<ModelProperty> properties;
    std::vector<ModelItem> children;
};

struct ModelParse {
    bool ok = false;
    std::vector<ModelItem> items;  // the root's Items
    std::string error;
};

// Line ends are normalised to LF before parsing, as an XML reader does, so a CR LF file reads as
// Studio reads it; a CR written as a character reference survives.
[[nodiscard]] ModelParse model_parse(std::string_view text);

}  // namespace corvanta::studio_harness
