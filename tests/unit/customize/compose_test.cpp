// The customization state composed from packs and preferences, compared as the text the pages get.
#include <gtest/gtest.h>

#include <string>

#include "core/customize/compose.hpp"
#include "core/customize/manifest_check.hpp"
#include "core/customize/pack.hpp"

using namespace corvanta::core;

namespace {
namespace compose_test {

// Pins the JSON state that customize_compose builds from a list of packs and a preferences object,
// and the signature that customize_packs_signature gives such a list. Packs are made in memory:
// valid puts manifest text through the real customize_manifest_parse, while broken carries just an
// error message. Whole states and rows are compared as dumped text, so the order of members counts
// as much as their values. The first test compares a complete state; later ones pass it through
// varying or pick single members, so a change to the command table is mostly felt in one place.
CustomizePack valid(const std::string& id, const std::string& text, bool installed = false) {
    // The id doubles as the folder name in the parse, so the text must carry the same id or the
    // manifest is refused.
    auto manifest = customize_manifest_parse(text, id);
    // This has to be EXPECT: an ASSERT expands to a plain return, which a function returning a
    // value cannot use. A refused manifest therefore marks the test failed and the helper goes on.
    EXPECT_TRUE(manifest.ok()) << manifest.error();
    // After a refused parse the manifest is nullopt, so the result is not read for a value it does
    // not hold.
    return {.id = id, .dir = "/packs/" + id, .manifest = manifest.ok() ? std::optional<Json>(*manifest) : std::nullopt,
            .installed = installed};
}

// Stands for a pack whose manifest was refused: the error is set and the manifest is left at its
// default. The designated initialisers must keep the order in which the struct declares its
// members.
CustomizePack broken(const std::string& id, const std::string& error, bool installed) {
    return {.id = id, .dir = "/user/" + id, .error = error, .installed = installed};
}

// The members that depend on the packs; `commands`, `places` and `panels` never do.
std::string varying(Json state) {
    // The state is taken by value, so erasing here leaves the caller's copy whole. Erasing an
    // absent member does nothing, so only the first test notices if one of these three goes
    // missing.
    for (const char* fixed : {"commands", "places", "panels"})
        state.erase(fixed);
    return state.dump();
}

// With no packs, keys holds just the defaults. It is sorted by command id, while commands keeps an
// order of its own, and a command whose default is empty, such as chat.new, is listed in commands
// but gets no entry in keys.
TEST(CustomizeCompose, NoPacksAndNoPreferences) {
    // Adjacent raw strings are joined into one text without spaces or line breaks, which is the
    // form dump() writes when given no indent.
    const std::string expected =
        R"({"dir":"/data/customize","packs":[],"themeId":null,"theme":{},"terminal":{},"actions":[],)"
        R"("keys":{"broadcast.focus":"Ctrl+Shift+L","deck.open":"Ctrl+Shift+A","docs.open":"Ctrl+Shift+D",)"
        R"("font.decrease":"Ctrl+-","font.increase":"Ctrl+=","font.reset":"Ctrl+0","palette.open":"Ctrl+Shift+P",)"
        R"("plan.open":"Ctrl+Shift+O","search.focus":"Ctrl+Shift+K","shortcuts.open":"Ctrl+K",)"
        R"("sidebar.toggle":"Ctrl+Shift+B","terminal.new":"Ctrl+Shift+N","topbar.toggle":"Ctrl+Shift+M",)"
        R"("workspace.next":"Ctrl+Tab","workspace.prev":"Ctrl+Shift+Tab"},"userKeys":{},"conflicts":[],)"
        R"("commands":[{"id":"palette.open","default":"Ctrl+Shift+P","label":"Jump to a project"},)"
        R"({"id":"shortcuts.open","default":"Ctrl+K","label":"Keyboard shortcuts"},)"
        R"({"id":"search.focus","default":"Ctrl+Shift+K","label":"Filter projects"},)"
        R"({"id":"deck.open","default":"Ctrl+Shift+A","label":"Open the hub"},)"
        R"({"id":"terminal.new","default":"Ctrl+Shift+N","label":"New terminal"},)"
        R"({"id":"terminal.plain","default":"","label":"New plain shell"},)"
        R"({"id":"chat.new","default":"","label":"New chat"},)"
        R"({"id":"docs.open","default":"Ctrl+Shift+D","label":"Open a document"},)"
        R"({"id":"doc.new","default":"","label":"New document"},)"
        R"({"id":"browser.new","default":"","label":"New browser tile"},)"
        R"({"id":"plan.open","default":"Ctrl+Shift+O","label":"Open the plan composer"},)"
        R"({"id":"startup.open","default":"","label":"Startup command"},)"
        R"({"id":"account.open","default":"","label":"Account for new terminals"},)"
        R"({"id":"broadcast.focus","default":"Ctrl+Shift+L","label":"Focus the broadcast bar"},)"
        R"({"id":"targets.all","default":"","label":"Target every terminal"},)"
        R"({"id":"targets.none","default":"","label":"Clear every target"},)"
        R"({"id":"terminals.clear","default":"","label":"Clear targeted screens"},)"
        R"({"id":"terminals.interrupt","default":"","label":"Interrupt targeted terminals"},)"
        R"({"id":"workspace.new","default":"","label":"New workspace"},)"
        R"({"id":"workspace.next","default":"Ctrl+Tab","label":"Next workspace"},)"
        R"({"id":"workspace.prev","default":"Ctrl+Shift+Tab","label":"Previous workspace"},)"
        R"({"id":"workspace.root","default":"","label":"Point this workspace at another folder"},)"
        R"({"id":"workspace.folder","default":"","label":"Open a folder in a new workspace"},)"
        R"({"id":"project.new","default":"","label":"New project"},)"
        R"({"id":"projects.rescan","default":"","label":"Rescan for projects"},)"
        R"({"id":"projects.hidden","default":"","label":"Show or hide hidden projects"},)"
        R"({"id":"sidebar.toggle","default":"Ctrl+Shift+B","label":"Show or hide the sidebar"},)"
        R"({"id":"topbar.toggle","default":"Ctrl+Shift+M","label":"Minimize or restore the top bar"},)"
        R"({"id":"pluginBar.toggle","default":"","label":"Show or hide the plugins bar"},)"
        R"({"id":"activityChip.toggle","default":"","label":"Show or hide the activity chip"},)"
        R"({"id":"font.increase","default":"Ctrl+=","label":"Bigger terminal text"},)"
        R"({"id":"font.decrease","default":"Ctrl+-","label":"Smaller terminal text"},)"
        R"({"id":"font.reset","default":"Ctrl+0","label":"Terminal text back to 13"},)"
        R"({"id":"customize.open","default":"","label":"Open Customize"},)"
        R"({"id":"marketplace.open","default":"","label":"Open the Marketplace"},)"
        R"({"id":"mcp.open","default":"","label":"Open the MCP servers screen"},)"
        R"({"id":"settings.open","default":"","label":"Open Settings"},)"
        R"({"id":"support.open","default":"","label":"Report a problem"}],)"
        R"("places":["sidebar","tile","palette"],"panels":["sidebar","topbar","pluginBar","activityChip"]})";
    // The directory passed in comes back unchanged as dir, and a theme that was never chosen is
    // null rather than an empty string.
    EXPECT_EQ(customize_compose({}, Json::object(), "/data/customize").dump(), expected);
    // A setting of the wrong type, or none at all, means every default.
    for (const Json& wrong : {Json(nullptr), Json("dark"), Json::array({1}), Json(3)})
        EXPECT_EQ(customize_compose({}, wrong, "/data/customize").dump(), expected) << wrong.dump();
}

// The preferences both choose and enable the broken pack, yet its row says enabled false and
// themed false. The row falls back to the id for its name and leaves out version, description,
// author and layout.
TEST(CustomizeCompose, ABrokenPackIsARowAndNothingElse) {
    const std::vector<CustomizePack> packs = {broken("default", "customize.json must be an object", true)};
    // The empty shortcut is unrelated to the pack: it takes palette.open out of keys, and it still
    // shows up in userKeys as it was stored.
    const Json preferences{{"theme", "default"}, {"enabled", {{"default", true}}}, {"keys", {{"palette.open", ""}}}};
    // themeId repeats the stored choice even though the pack cannot supply a theme, so theme and
    // terminal stay empty beside it.
    EXPECT_EQ(varying(customize_compose(packs, preferences, "/u")),
              R"({"dir":"/u","packs":[{"id":"default","name":"default","installed":true,"dir":"/user/default",)"
              R"("error":"customize.json must be an object","enabled":false,"themed":false,)"
              R"("has":{"theme":false,"actions":false,"keys":false,"layout":false},"actions":[]}],)"
              R"("themeId":"default","theme":{},"terminal":{},"actions":[],)"
              R"("keys":{"broadcast.focus":"Ctrl+Shift+L","deck.open":"Ctrl+Shift+A","docs.open":"Ctrl+Shift+D",)"
              R"("font.decrease":"Ctrl+-","font.increase":"Ctrl+=","font.reset":"Ctrl+0",)"
              R"("plan.open":"Ctrl+Shift+O","search.focus":"Ctrl+Shift+K","shortcuts.open":"Ctrl+K",)"
              R"("sidebar.toggle":"Ctrl+Shift+B","terminal.new":"Ctrl+Shift+N","topbar.toggle":"Ctrl+Shift+M",)"
              R"("workspace.next":"Ctrl+Tab","workspace.prev":"Ctrl+Shift+Tab"},)"
              R"("userKeys":{"palette.open":""},"conflicts":[]})");
}

// Both packs name an action "deploy". The composed ids put the pack id in front, giving ops:deploy
// and tools:deploy, so each can have its own shortcut.
TEST(CustomizeCompose, TwoPacksWithTheSameActionAreBoundApart) {
    // A fragment that opens with a comma and leaves the manifest's brace open, so each pack can
    // add members after it or close the object.
    const char* deploy = R"(,"actions":[{"id":"deploy","label":"Deploy","command":"make deploy","where":["tile"]}])";
    // A manifest binds its own action by the short name, action:deploy. Composing turns that into
    // action:ops:deploy.
    const std::vector<CustomizePack> packs = {
        valid("ops", std::string(R"({"id":"ops","name":"Ops","version":"2","apiVersion":1)") + deploy +
                         R"(,"keys":{"action:deploy":"alt+d"}})"),
        valid("tools", std::string(R"({"id":"tools","name":"Tools","version":"1","apiVersion":1)") + deploy + "}", true),
    };
    // Preferences have to use the full name with the pack id. No pack is called gone, so its
    // binding has no action to reach.
    const Json preferences{{"keys", {{"action:tools:deploy", "Alt+T"}, {"action:gone:deploy", "Alt+G"}}}};
    Json state = customize_compose(packs, preferences, "/u");
    // The preferences have no enabled member, and the actions of both packs are present: a valid
    // pack is on until it is switched off. The order is that of the packs.
    EXPECT_EQ(state["actions"].dump(),
              R"([{"id":"ops:deploy","label":"Deploy","command":"make deploy","where":["tile"],"pack":"ops","packName":"Ops"},)"
              R"({"id":"tools:deploy","label":"Deploy","command":"make deploy","where":["tile"],"pack":"tools","packName":"Tools"}])");
    // Optional members missing from the manifest appear as null. has.keys is false although the
    // user binds this pack's action, because it reports what the manifest carries.
    EXPECT_EQ(state["packs"][1].dump(),
              R"({"id":"tools","name":"Tools","version":"1","description":null,"author":null,"installed":true,)"
              R"("dir":"/packs/tools","error":null,"enabled":true,"themed":false,)"
              R"("has":{"theme":false,"actions":true,"keys":false,"layout":false},)"
              R"("actions":[{"id":"tools:deploy","label":"Deploy","command":"make deploy","where":["tile"],)"
              R"("pack":"tools","packName":"Tools"}],"layout":null})");
    // The manifest says "alt+d"; the keymap holds the canonical spelling.
    EXPECT_EQ(state["keys"]["action:ops:deploy"], "Alt+D");
    EXPECT_EQ(state["keys"]["action:tools:deploy"], "Alt+T");
    // contains is needed here, since operator[] on a mutable object would insert the missing
    // member as null.
    EXPECT_FALSE(state["keys"].contains("action:gone:deploy"));
    // userKeys is the stored object as written, so the binding to the absent pack survives here
    // although keys drops it.
    EXPECT_EQ(state["userKeys"], preferences["keys"]);
    EXPECT_EQ(state["conflicts"], Json::array());
}

// Choosing a theme and enabling a pack are separate. A disabled pack that is the chosen theme
// still supplies theme and terminal, but its actions and keys stay out: font.reset remains Ctrl+0
// instead of the pack's Ctrl+9.
TEST(CustomizeCompose, ADisabledThemePackStillThemes) {
    const std::vector<CustomizePack> packs = {
        valid("night", R"({"id":"night","name":"Night","version":"1","apiVersion":1,"author":"A",)"
                       R"("theme":{"radius":" 4px ","accent":"#ff0000"},"terminal":{"background":"#000000"},)"
                       R"("actions":[{"id":"go","label":"Go","command":"go","where":["palette"]}],)"
                       R"("keys":{"font.reset":"Ctrl+9"},"layout":{"columns":2}})"),
    };
    const Json preferences{{"enabled", {{"night", false}}}, {"theme", "night"}};
    // The pack's row still lists its action and layout while the top-level actions list is empty.
    // The radius " 4px " passes through with its spaces, so values are not trimmed on the way.
    EXPECT_EQ(varying(customize_compose(packs, preferences, "/u")),
              R"({"dir":"/u","packs":[{"id":"night","name":"Night","version":"1","description":null,"author":"A",)"
              R"("installed":false,"dir":"/packs/night","error":null,"enabled":false,"themed":true,)"
              R"("has":{"theme":true,"actions":true,"keys":true,"layout":true},)"
              R"("actions":[{"id":"night:go","label":"Go","command":"go","where":["palette"],"pack":"night","packName":"Night"}],)"
              R"("layout":{"columns":2}}],"themeId":"night","theme":{"radius":" 4px ","accent":"#ff0000"},)"
              R"("terminal":{"background":"#000000"},"actions":[],)"
              R"("keys":{"broadcast.focus":"Ctrl+Shift+L","deck.open":"Ctrl+Shift+A","docs.open":"Ctrl+Shift+D",)"
              R"("font.decrease":"Ctrl+-","font.increase":"Ctrl+=","font.reset":"Ctrl+0",)"
              R"("palette.open":"Ctrl+Shift+P","plan.open":"Ctrl+Shift+O","search.focus":"Ctrl+Shift+K","shortcuts.open":"Ctrl+K",)"
              R"("sidebar.toggle":"Ctrl+Shift+B","terminal.new":"Ctrl+Shift+N","topbar.toggle":"Ctrl+Shift+M",)"
              R"("workspace.next":"Ctrl+Tab","workspace.prev":"Ctrl+Shift+Tab"},"userKeys":{},"conflicts":[]})");
    // Enabled, its keys and actions take effect; a theme naming no pack themes nothing.
    Json enabled = customize_compose(packs, {{"theme", "nowhere"}, {"enabled", {{"night", "no"}}}}, "/u");
    // The stored value is the string "no", not the boolean false, and the pack still counts as
    // enabled.
    EXPECT_EQ(enabled["keys"]["font.reset"], "Ctrl+9");
    EXPECT_EQ(enabled["actions"].size(), 1u);
    EXPECT_EQ(enabled["themeId"], "nowhere");
    EXPECT_EQ(enabled["theme"], Json::object());
    // The manifest does have a theme, but themed says whether this pack is the chosen one.
    EXPECT_FALSE(enabled["packs"][0]["themed"].get<bool>());
}

// A member set to null still counts in has, as theme in pack a and keys in pack b show. Actions
// differ: the empty list in pack b gives false.
TEST(CustomizeCompose, HasFollowsTheMembersNotTheirValues) {
    Json state = customize_compose(
        {valid("a", R"({"id":"a","name":"A","version":"1","apiVersion":1,"theme":null,"actions":[{"id":"x","label":"X","command":"x","where":["tile"]}]})"),
         valid("b", R"({"id":"b","name":"B","version":"1","apiVersion":1,"actions":[],"keys":null})")},
        Json::object(), "/u");
    EXPECT_EQ(state["packs"][0]["has"].dump(), R"({"theme":true,"actions":true,"keys":false,"layout":false})");
    EXPECT_EQ(state["packs"][1]["has"].dump(), R"({"theme":false,"actions":false,"keys":true,"layout":false})");
}

// The signature must change with the manifest's text order or the error message, and must stay the
// same when only the installed flag or the directory differs.
TEST(CustomizePacksSignature, ContentAndOrderCountFolderAndPlaceDoNot) {
    // The id is fixed at "p" and the directory is overwritten after parsing, so two packs made
    // here differ only in the three arguments.
    auto pack = [](const std::string& text, bool installed, const std::string& dir) {
        CustomizePack made = valid("p", text, installed);
        made.dir = dir;
        return made;
    };
    // These two hold the same members and values with id and name swapped, so the order alone must
    // tell them apart.
    const std::string ab = R"({"id":"p","name":"P","version":"1","apiVersion":1,"layout":{}})";
    const std::string ba = R"({"name":"P","id":"p","version":"1","apiVersion":1,"layout":{}})";
    const auto base = customize_packs_signature({pack(ab, false, "/builtin/p")});
    EXPECT_EQ(customize_packs_signature({pack(ab, true, "/user/p")}), base);
    EXPECT_NE(customize_packs_signature({pack(ba, false, "/builtin/p")}), base);
    EXPECT_NE(customize_packs_signature({broken("p", "customize.json must be an object", false)}), base);
    // Two broken packs with the same id and directory differ by their message alone, so a manifest
    // that fails in a new way is seen as a change.
    EXPECT_NE(customize_packs_signature({broken("p", "customize.json must be an object", false)}),
              customize_packs_signature({broken("p", "apiVersion must be 1 (missing)", false)}));
    EXPECT_NE(customize_packs_signature({}), base);
}

}  // namespace compose_test
}  // namespace
