// The catalogue compiled into the program: the last copy tried, the same document as the one
// shipped among the resources.
#include "core/integrations/mcp_catalog.hpp"

namespace corvanta::core {

// Supplies the JSON that mcp_catalog_builtin parses, through the same mcp_catalog_parse used for a
// copy read from disk. That parse looks only at "servers", so "$comment" and "version" inform
// readers of the document and have no effect there. To be listed, an element needs a non-empty
// "id" and an "entry" object with a non-empty "command" or "url"; one without them is dropped with
// no message. A syntax error anywhere in the text costs the whole list, and mcp_catalog_builtin
// then returns no servers and leaves its error unset, so parse the text after every edit.
std::string_view mcp_catalog_builtin_text() {
    static constexpr std::string_view text = R"catalog({
  "$comment": [
    "One-click MCP servers offered on Corvanta's MCP servers screen.",
    "Every entry is somebody else's published server. Corvanta runs none of them itself:",
    "installing one only writes the entry that the agent's own `claude mcp add` would have written,",
    "into the scope the entry names, and the agent starts the server from there.",
    "A row should only name a package that exists, with the command its own documentation gives.",
    "A copy named mcp-catalog.json in Corvanta's application-data folder shadows this whole list,",
    "so the list can grow without a release; a broken copy there hides this one rather than merging.",
    "Credentials are sealed in Corvanta's key store and written into the entry as ${VAR} references.",
    "The fields of an entry:",
    "id: the entry's identity, unique in the list; the install names the entry by it.",
    "name: the key written under mcpServers; the id when absent.",
    "title: the name shown on the card.",
    "author: who publishes the server.",
    "category: a grouping word such as web, docs or creative.",
    "description: one or two sentences on what the server does.",
    "homepage: the address of the server's public page.",
    "package: the package the command fetches.",
    "scope: user (the default), local or project.",
    "entry: the server entry itself: type, command and args, optional env; or url for a server over HTTP.",
    "secrets: credentials, each with var, label, required and help; stored sealed, referenced as ${VAR}.",
    "fields: plain settings, each with var, label, default and help; written into env as they are.",
    "needs: what must already be on the machine, shown before the install."
  ],
  "version": 1,
  "servers": [
    {
      "id": "playwright",
      "name": "playwright",
      "title": "Playwright",
      "author": "Microsoft",
      "category": "web",
      "description": "Drives a real browser — navigate, click, fill forms and read the page back as an accessibility snapshot rather than a screenshot.",
      "homepage": "https://github.com/microsoft/playwright-mcp",
      "package": "@playwright/mcp",
      "scope": "user",
      "entry": {
        "type": "stdio",
        "command": "npx",
        "args": ["-y", "@playwright/mcp@latest"]
      },
      "needs": "Node 20 or newer on PATH. The browser downloads itself on first use."
    },
    {
      "id": "context7",
      "name": "context7",
      "title": "Context7",
      "author": "Upstash",
      "category": "docs",
      "description": "Up-to-date documentation for a library, fetched at the version you are actually on, so a model answers from the current API rather than the one it was trained on.",
      "homepage": "https://github.com/upstash/context7",
      "package": "@upstash/context7-mcp",
      "scope": "user",
      "entry": {
        "type": "stdio",
        "command": "npx",
        "args": ["-y", "@upstash/context7-mcp"]
      },
      "secrets": [
        {
          "var": "CONTEXT7_API_KEY",
          "label": "Context7 API key",
          "required": false,
          "help": "Optional. Without one the server still answers, on the free rate limit. Keys are made on your dashboard at https://context7.com/dashboard."
        }
      ],
      "needs": "Node on PATH."
    },
    {
      "id": "chrome-devtools",
      "name": "chrome-devtools",
      "title": "Chrome DevTools",
      "author": "Google",
      "category": "web",
      "description": "Chrome itself, over DevTools: open a page, read the console and the network log, take a performance trace, and drive the tab.",
      "homepage": "https://github.com/ChromeDevTools/chrome-devtools-mcp",
      "package": "chrome-devtools-mcp",
      "scope": "user",
      "entry": {
        "type": "stdio",
        "command": "npx",
        "args": ["-y", "chrome-devtools-mcp@latest"]
      },
      "needs": "Node 22 or newer, and a Chrome install for it to attach to."
    },
    {
      "id": "photoshop",
      "name": "photoshop",
      "title": "Photoshop",
      "author": "loonghao",
      "category": "creative",
      "description": "Adobe Photoshop, driven from a session — open and save documents, work with layers, run filters and export.",
      "homepage": "https://github.com/loonghao/photoshop-python-api-mcp-server",
      "package": "photoshop-mcp-server",
      "scope": "user",
      "entry": {
        "type": "stdio",
        "command": "uvx",
        "args": ["--python", "3.10", "photoshop-mcp-server"],
        "env": {
          "PS_VERSION": "2024"
        }
      },
      "fields": [
        {
          "var": "PS_VERSION",
          "label": "Photoshop version",
          "default": "2024",
          "help": "The year on the install it should talk to — 2024, 2023, and so on back to CC2017."
        }
      ],
      "needs": "Windows, uv on PATH (`uvx`), and Photoshop installed. It talks to Photoshop over COM, so it is Windows-only by design."
    },
    {
      "id": "figma",
      "name": "figma",
      "title": "Figma",
      "author": "Framelink",
      "category": "creative",
      "description": "A Figma file as structured design data — frames, auto-layout, constraints, colours and text, at the node level, so a model builds the layout that is there rather than the one it guessed from a screenshot.",
      "homepage": "https://github.com/GLips/Figma-Context-MCP",
      "package": "figma-developer-mcp",
      "scope": "user",
      "entry": {
        "type": "stdio",
        "command": "npx",
        "args": ["-y", "figma-developer-mcp", "--stdio"]
      },
      "secrets": [
        {
          "var": "FIGMA_API_KEY",
          "label": "Figma personal access token",
          "required": true,
          "help": "Figma → your avatar → Settings → Security → Personal access tokens. Read access to file content is all this needs. The README offers a --figma-api-key flag instead; the variable is used here so the token is sealed rather than sitting in a config file."
        }
      ],
      "needs": "Node on PATH. Works with any Figma plan — unlike Figma's own Dev Mode server, which needs the desktop app running and a paid Dev or Full seat."
    }
  ]
}
)catalog";
    // The view refers to a literal with static storage, so it stays valid for the whole run and
    // callers need not copy or free it. As an example of the data's path, the "context7" entry has
    // no env of its own and one optional secret. With CONTEXT7_API_KEY neither answered nor
    // stored, mcp_catalog_entry_build writes type, command and args alone; once the key is stored,
    // it adds an env with "${CONTEXT7_API_KEY}". "photoshop" repeats "2024" in its env and in its
    // field's default, and the default is what gets written when no answer is given, so change
    // both together.
    return text;
}

}  // namespace corvanta::core
