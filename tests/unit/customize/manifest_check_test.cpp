// A manifest's text, read from its folder, to the first message the user sees, or to the manifest.
#include <gtest/gtest.h>

#include <string>

#include "core/customize/manifest_check.hpp"

using namespace corvanta::core;

namespace {
namespace manifest_check_test {

// A valid head; each case adds its own members after it.
std::string with(const std::string& members) {
    // The comma is added only when members follow, so with("") is still valid JSON and gets as far
    // as the check for at least one section.
    return R"~({"id":"p","name":"P","version":"1","apiVersion":1)~" + (members.empty() ? "" : "," + members) + "}";
}

// Builds a list of empty objects. None would pass as an action, so actions(33) getting the message
// about the limit shows that the count is checked before any element.
std::string actions(int count) {
    std::string list;
    // The comma goes before each element but the first, so a count of zero gives an empty array.
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + std::string("{}");
    return R"~("actions":[)~" + list + "]";
}

// One action that is complete and valid by itself, with optional members added at its end, so a
// failure can come only from the member under test.
std::string action(const std::string& members) {
    return R"~("actions":[{"id":"go","label":"Go","command":"make","where":["tile"])~" +
           (members.empty() ? "" : "," + members) + "}]";
}

// Each text must give exactly one message, that of the first check it fails. Several have more
// than one fault and so fix the order: {"id":"p","Theme":{}} also lacks a name, but the unknown
// key is reported first. A name of one space passes the name check and fails later on apiVersion,
// whereas an action label of spaces is refused.
TEST(CustomizeManifest, EachFailureGivesItsMessage) {
    // The apiVersion cases show that only an integer within the signed 64-bit range is quoted
    // back: 2 and 9223372036854775807 give "got", while 1.0, 1e0, "1" and 18446744073709551615
    // count as missing. The text with zero bytes is built with an explicit length of 6, because a
    // plain C string would end at the first zero, after 3 bytes. The 300 brackets are balanced, so
    // depth is what fails them, beyond the limit of 256.
    const std::pair<std::string, std::string> cases[] = {
        {"", "customize.json is not valid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
             "expected '[', '{', or a literal"},
        {"\xEF\xBB\xBF" + with(R"~("layout":{})~"),
         "customize.json is not valid JSON: a byte-order mark at line 1, column 1 where a value should start"},
        {std::string("\xFF\xFE{\0}\0", 6), "could not read customize.json: the file is not valid UTF-8"},
        {std::string(300, '[') + std::string(300, ']'), "customize.json is not valid JSON: nested deeper than 256 levels"},
        {R"~({"layout":{}} x)~",
         "customize.json is not valid JSON: parse error at line 1, column 15: syntax error while parsing value - "
         "invalid literal; last read: '\"layout\":{}} x'; expected end of input"},
        {"[]", "customize.json must be an object"},
        {R"~({"id":"p","Theme":{}})~", "unknown key \"Theme\""},
        {R"~({"name":"P","version":"1"})~", "\"id\" is required"},
        {R"~({"id":"p","name":"","version":"1"})~", "\"name\" is required"},
        {R"~({"id":"p","name":"P","version":1})~", "\"version\" is required"},
        {R"~({"id":"p_q","name":"P","version":"1"})~", "id must be lowercase letters, digits and dashes"},
        {R"~({"id":"other","name":"P","version":"1"})~", "id \"other\" does not match its folder \"p\""},
        {R"~({"id":"p","name":" ","version":"1"})~", "apiVersion must be 1 (missing)"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":1.0})~", "apiVersion must be 1 (missing)"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":1e0})~", "apiVersion must be 1 (missing)"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":"1"})~", "apiVersion must be 1 (missing)"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":null})~", "apiVersion must be 1 (missing)"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":18446744073709551616})~", "apiVersion must be 1 (missing)"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":18446744073709551615})~", "apiVersion must be 1 (missing)"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":9223372036854775807})~",
         "apiVersion must be 1, got 9223372036854775807"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":2})~", "apiVersion must be 1, got 2"},
        {R"~({"id":"p","name":"P","version":"1","apiVersion":-1})~", "apiVersion must be 1, got -1"},
        {with(""), "a customization has to carry at least one of theme, terminal, actions, keys or layout"},
        {with(R"~("theme":null,"keys":null)~"),
         "a customization has to carry at least one of theme, terminal, actions, keys or layout"},
        {with(R"~("theme":[])~"), "theme must be an object"},
        {with(R"~("theme":{"accentColor":"#fff"})~"), "unknown theme token \"accentColor\""},
        {with(R"~("theme":{"accent":"blue"})~"),
         "theme.accent must be a colour like \"#4a9eff\" or \"rgba(74,158,255,0.28)\""},
        {with(R"~("theme":{"bg":5})~"), "theme.bg must be a colour like \"#4a9eff\" or \"rgba(74,158,255,0.28)\""},
        {with(R"~("theme":{"mono":"Hack; x"})~"), "theme.mono must be a font stack like \"Cascadia Code, monospace\""},
        {with(R"~("theme":{"radius":"8PX"})~"), "theme.radius must be a length like \"8px\""},
        {with(R"~("terminal":"dark")~"), "terminal must be an object"},
        {with(R"~("terminal":{"cursorColor":"#fff"})~"), "unknown terminal colour \"cursorColor\""},
        {with(R"~("terminal":{"cursor":"white"})~"), "terminal.cursor must be a colour"},
        {with(R"~("actions":{})~"), "actions must be an array"},
        {with(actions(33)), "actions may name at most 32 of them"},
        {with(R"~("actions":[1])~"), "each action must be an object"},
        {with(R"~("actions":[{"id":"go","run":"x"}])~"), "unknown action key \"run\""},
        {with(R"~("actions":[{"label":"Go"}])~"), "each action needs an id of lowercase letters, digits and dashes"},
        {with(R"~("actions":[{"id":"Go"}])~"), "each action needs an id of lowercase letters, digits and dashes"},
        {with(R"~("actions":[{"id":""}])~"), "each action needs an id of lowercase letters, digits and dashes"},
        {with(R"~("actions":[{"id":"go","label":"Go","command":"make","where":["tile"]},{"id":"go"}])~"),
         "actions names \"go\" twice"},
        {with(R"~("actions":[{"id":"go","label":"  "}])~"), "action \"go\" needs a label"},
        {with(R"~("actions":[{"id":"go","label":"Go"}])~"), "action \"go\" needs a command"},
        {with(R"~("actions":[{"id":"go","label":"Go","command":"a\rb"}])~"),
         "action \"go\" has a newline in its command \u2014 it is typed into a terminal, so a line break would run "
         "it early"},
        {with(R"~("actions":[{"id":"go","label":"Go","command":"make"}])~"),
         "action \"go\" needs where: one or more of sidebar, tile, palette"},
        {with(R"~("actions":[{"id":"go","label":"Go","command":"make","where":"tile"}])~"),
         "action \"go\" needs where: one or more of sidebar, tile, palette"},
        {with(R"~("actions":[{"id":"go","label":"Go","command":"make","where":[]}])~"), "action \"go\" appears nowhere"},
        {with(R"~("actions":[{"id":"go","label":"Go","command":"make","where":["tile","dock"]}])~"),
         "action \"go\": where must be one or more of sidebar, tile, palette"},
        {with(R"~("actions":[{"id":"go","label":"Go","command":"make","where":["tile","tile"]}])~"),
         "action \"go\" names \"tile\" twice"},
        {with(action(R"~("project":3)~")), "action \"go\": project must be the path of the project to run it in"},
        {with(action(R"~("icon":"play-icon")~")), "action \"go\": icon must be an icon name"},
        {with(action(R"~("icon":"")~")), "action \"go\": icon must be an icon name"},
        {with(action(R"~("submit":"yes")~")), "action \"go\": submit must be true or false"},
        {with(R"~("keys":[])~"), "keys must be an object of command to shortcut"},
        {with(R"~("keys":{"action:deploy":"Alt+D"})~"),
         "keys binds \"action:deploy\", but this file has no action called \"deploy\""},
        {with(R"~("keys":{"palette.show":"Alt+D"})~"), "keys names \"palette.show\", which is not a command"},
        {with(R"~("keys":{"palette.open":true})~"), "keys.palette.open must be a shortcut like \"Ctrl+Alt+T\""},
        {with(R"~("keys":{"palette.open":"Ctrl+Enter"})~"),
         "keys.palette.open: \"Ctrl+Enter\" is not a shortcut \u2014 it needs Ctrl, Alt or Super and one other key"},
        {with(R"~("keys":{"palette.open":"Ctrl+P","search.focus":"ctrl+p"})~"),
         "keys gives Ctrl+P to both \"palette.open\" and \"search.focus\""},
        {with(R"~("layout":[])~"), "layout must be an object"},
        {with(R"~("layout":{"columns":9,"rows":2})~"), "unknown layout key \"rows\""},
        {with(R"~("layout":{"columns":5})~"), "layout.columns must be a number between 1 and 4"},
        {with(R"~("layout":{"columns":2.0})~"), "layout.columns must be a number between 1 and 4"},
        {with(R"~("layout":{"tileHeight":179})~"), "layout.tileHeight must be a number between 180 and 760"},
        {with(R"~("layout":{"tileHeight":761})~"), "layout.tileHeight must be a number between 180 and 760"},
        {with(R"~("layout":{"panels":true})~"), "layout.panels must be an object"},
        {with(R"~("layout":{"panels":{"footer":true}})~"), "unknown panel \"footer\""},
        {with(R"~("layout":{"panels":{"topbar":null}})~"), "layout.panels.topbar must be true or false"},
        // Sections are checked in their fixed order, not in file order.
        {with(R"~("layout":{"columns":0},"theme":{"bg":"x"})~"),
         "theme.bg must be a colour like \"#4a9eff\" or \"rgba(74,158,255,0.28)\""},
    };
    // Every case is parsed for the folder "p". So the id "other" fails on the folder, while "p_q",
    // which does not match it either, fails earlier on its characters.
    for (const auto& [text, message] : cases) {
        auto manifest = customize_manifest_parse(text, "p");
        // An accepted text has no error to compare, so this ends the test there and the cases
        // after it do not run. A wrong message, by contrast, is recorded and the loop goes on.
        ASSERT_FALSE(manifest.ok()) << text;
        EXPECT_EQ(manifest.error(), message) << text;
    }
}

// No case folding is applied to the folder name. As an id has to be lowercase, a folder with
// capitals cannot be matched by any id that passes the character check.
TEST(CustomizeManifest, TheFolderNameIsComparedExactly) {
    auto mixed = customize_manifest_parse(R"~({"id":"my-pack","name":"M","version":"1","apiVersion":1,"layout":{}})~",
                                          "My-Pack");
    // The error is read next, and it exists only if the parse failed.
    ASSERT_FALSE(mixed.ok());
    EXPECT_EQ(mixed.error(), "id \"my-pack\" does not match its folder \"My-Pack\"");
}

// Parsing checks values but does not rewrite them: the shortcut "alt+d" and the colour with spaces
// around it come back as written, though both are accepted. Canonical chords are made later, when
// the keymap is composed.
TEST(CustomizeManifest, AValidManifestIsKeptWholeInFileOrder) {
    // The members stand in another order than the one they are checked in, so a parser that sorted
    // or rebuilt them would fail the comparison. The text has no spaces between tokens because
    // dump() writes none. It also covers accepted edges: columns 4 and tileHeight 760 are the
    // upper limits, project may be null, an empty shortcut is allowed, and author and description
    // may be of any type. The ~ in the raw string delimiter is needed, since the rgba value
    // contains a parenthesis followed by a quote, which would end a plain raw string.
    const std::string text = with(
        R"~("layout":{"columns":4,"tileHeight":760,"panels":{"topbar":false}},"author":{"any":[1]},)~"
        R"~("theme":{"accent":"  #4A9EFF ","radius":"8px","mono":"Cascadia Code, monospace"},)~"
        R"~("terminal":{"cursor":"rgba(255,255,255,.5)"},)~"
        R"~("actions":[{"id":"deploy","label":"Deploy","command":"make deploy","where":["tile","palette"],)~"
        R"~("project":null,"icon":"Rocket2","submit":false}],)~"
        R"~("keys":{"action:deploy":"alt+d","palette.open":"","font.reset":"Ctrl+9"},"description":7)~");
    auto manifest = customize_manifest_parse(text, "p");
    // The manifest is dereferenced below, so a refused text must end the test here, with its
    // message shown.
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->dump(), text);
    // An empty section counts as present.
    EXPECT_TRUE(customize_manifest_parse(with(R"~("actions":[])~"), "p").ok());
    // A null theme is let through but does not count as a section; the empty layout is what makes
    // this valid. With theme and keys both null, the table above expects a refusal.
    EXPECT_TRUE(customize_manifest_parse(with(R"~("theme":null,"layout":{})~"), "p").ok());
}

}  // namespace manifest_check_test
}  // namespace
