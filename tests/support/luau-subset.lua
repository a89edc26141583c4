-- Refuses Luau source that is not also Lua 5.4 (and the reverse), so the Studio plugin runs the same in
-- Studio and in the stand-in. Usage: lua5.4 luau-subset.lua FILE...; prints "file:line: what" for each
-- refusal and exits 1, or exits 0 when every file is in the common subset.

local KEYWORDS = {}
for word in string.gmatch("and break do else elseif end false for function goto if in local nil not or repeat return then true until while", "%a+") do
  KEYWORDS[word] = true
end

-- Longest first, so that "..=" is not read as ".." and "=".
local SYMBOLS = {
  "...", "..=", "//=",
  "..", "==", "~=", "<=", ">=", "<<", ">>", "//", "::", "+=", "-=", "*=", "/=", "%=", "^=", "->",
  "+", "-", "*", "/", "%", "^", "#", "&", "~", "|", "<", ">", "=", "(", ")", "{", "}", "[", "]", ";", ":", ",", ".", "?",
}

local COMPOUND = { ["+="] = true, ["-="] = true, ["*="] = true, ["/="] = true, ["%="] = true, ["^="] = true, ["..="] = true, ["//="] = true }

-- Binary operators of Lua 5.4 with their left and right priorities.
local BINARY = {
  ["or"] = { 1, 1 }, ["and"] = { 2, 2 },
  ["<"] = { 3, 3 }, [">"] = { 3, 3 }, ["<="] = { 3, 3 }, [">="] = { 3, 3 }, ["~="] = { 3, 3 }, ["=="] = { 3, 3 },
  ["|"] = { 4, 4 }, ["~"] = { 5, 5 }, ["&"] = { 6, 6 }, ["<<"] = { 7, 7 }, [">>"] = { 7, 7 },
  [".."] = { 9, 8 }, ["+"] = { 10, 10 }, ["-"] = { 10, 10 },
  ["*"] = { 11, 11 }, ["/"] = { 11, 11 }, ["//"] = { 11, 11 }, ["%"] = { 11, 11 },
  ["^"] = { 14, 13 },
}
local UNARY_PRIORITY = 12
local BITWISE = { ["|"] = true, ["~"] = true, ["&"] = true, ["<<"] = true, [">>"] = true }

-- Globals that only one of the two has.
local ONE_SIDED_GLOBALS = {
  unpack = "unpack as a global is Luau only; use table.unpack",
  bit32 = "bit32 is a Luau library",
  buffer = "buffer is a Luau library",
  vector = "vector is a Luau library",
  getfenv = "getfenv is Luau only",
  setfenv = "setfenv is Luau only",
  newproxy = "newproxy is Luau only",
  gcinfo = "gcinfo is Luau only",
  load = "load is Lua 5.4 only; Studio has loadstring",
  loadfile = "loadfile is Lua 5.4 only",
  dofile = "dofile is Lua 5.4 only",
  io = "io is Lua 5.4 only",
  package = "package is Lua 5.4 only",
}

local LUAU_ADDITION = "a Luau library addition"
local LUA54_ONLY = "Lua 5.4 only"

-- Library members that only one of the two has.
local ONE_SIDED_FIELDS = {
  string = { split = LUAU_ADDITION },
  table = {
    find = LUAU_ADDITION, clear = LUAU_ADDITION, create = LUAU_ADDITION, freeze = LUAU_ADDITION,
    isfrozen = LUAU_ADDITION, clone = LUAU_ADDITION, foreach = LUAU_ADDITION, foreachi = LUAU_ADDITION,
    getn = LUAU_ADDITION, maxn = LUAU_ADDITION,
  },
  math = {
    clamp = LUAU_ADDITION, round = LUAU_ADDITION, sign = LUAU_ADDITION, noise = LUAU_ADDITION,
    lerp = LUAU_ADDITION, map = LUAU_ADDITION, ldexp = LUAU_ADDITION, frexp = LUAU_ADDITION,
    pow = LUAU_ADDITION, log10 = LUAU_ADDITION, cosh = LUAU_ADDITION, sinh = LUAU_ADDITION, tanh = LUAU_ADDITION,
    type = LUA54_ONLY, tointeger = LUA54_ONLY, ult = LUA54_ONLY, maxinteger = LUA54_ONLY, mininteger = LUA54_ONLY,
  },
}

-- Libraries of which both have only a few members.
local SHARED_ONLY = {
  os = { time = true, clock = true, date = true, difftime = true },
  debug = { traceback = true },
}

-- Methods that strings have only in Luau.
local ONE_SIDED_METHODS = { split = ":split is Luau's string.split, " .. LUAU_ADDITION }

local ESCAPES = { a = true, b = true, f = true, n = true, r = true, t = true, v = true, ["\\"] = true, ['"'] = true, ["'"] = true, ["\n"] = true }

local SyntaxError = {}

local function new_checker(file, text)
  local self = { file = file, text = text, at = 1, line = 1, reports = {}, ahead = {} }

  local function report(line, what)
    table.insert(self.reports, { line = line, what = what, order = #self.reports })
  end

  local function fail(line, what)
    report(line, "syntax error: " .. what)
    error(SyntaxError, 0)
  end

  -- The lexer -------------------------------------------------------------------------------------

  local function char(offset)
    local at = self.at + (offset or 0)
    return string.sub(text, at, at)
  end

  local function count_lines(from, to)
    local _, newlines = string.gsub(string.sub(text, from, to), "\n", "")
    self.line = self.line + newlines
  end

  -- A long bracket's level at the current position ("[[" is 0, "[==[" is 2), or nil.
  local function long_level()
    local equals = string.match(text, "^%[(=*)%[", self.at)
    if equals then
      return string.len(equals)
    end
    return nil
  end

  local function skip_long(level, what)
    local start_line = self.line
    local close = "]" .. string.rep("=", level) .. "]"
    local from = self.at
    local stop = string.find(text, close, from + level + 2, true)
    if not stop then
      fail(start_line, "unfinished long " .. what)
    end
    count_lines(from, stop)
    self.at = stop + string.len(close)
  end

  local function read_quoted(quote)
    local start_line = self.line
    self.at = self.at + 1
    while true do
      local c = char()
      if c == "" or c == "\n" then
        fail(start_line, "unfinished string")
      end
      if c == quote then
        self.at = self.at + 1
        return
      end
      if c == "\\" then
        local e = char(1)
        if ESCAPES[e] then
          if e == "\n" then
            self.line = self.line + 1
          end
          self.at = self.at + 2
        elseif e == "z" then
          self.at = self.at + 2
          local spaces = string.match(text, "^%s*", self.at)
          count_lines(self.at, self.at + string.len(spaces) - 1)
          self.at = self.at + string.len(spaces)
        elseif e == "x" then
          if not string.match(text, "^%x%x", self.at + 2) then
            fail(self.line, "invalid escape sequence \\x")
          end
          self.at = self.at + 4
        elseif string.match(e, "%d") then
          local digits = string.match(text, "^%d%d?%d?", self.at + 1)
          if tonumber(digits) > 255 then
            fail(self.line, "decimal escape too large \\" .. digits)
          end
          self.at = self.at + 1 + string.len(digits)
        elseif e == "u" then
          local hex = string.match(text, "^{(%x+)}", self.at + 2)
          if not hex then
            fail(self.line, "invalid escape sequence \\u")
          end
          self.at = self.at + 4 + string.len(hex)
        else
          fail(self.line, "invalid escape sequence \\" .. e)
        end
      else
        self.at = self.at + 1
      end
    end
  end

  -- Interpolated strings may hold braces with code, and that code may hold strings of its own.
  local function read_backtick()
    local start_line = self.line
    self.at = self.at + 1
    local depth = 0
    while true do
      local c = char()
      if c == "" then
        fail(start_line, "unfinished backtick string")
      end
      if c == "\n" then
        self.line = self.line + 1
        self.at = self.at + 1
      elseif c == "\\" then
        if char(1) == "\n" then
          self.line = self.line + 1
        end
        self.at = self.at + 2
      elseif depth > 0 and (c == '"' or c == "'") then
        read_quoted(c)
      elseif c == "{" then
        depth = depth + 1
        self.at = self.at + 1
      elseif c == "}" and depth > 0 then
        depth = depth - 1
        self.at = self.at + 1
      elseif c == "`" and depth == 0 then
        self.at = self.at + 1
        return
      else
        self.at = self.at + 1
      end
    end
  end

  local function read_number()
    local line = self.line
    local from = self.at
    -- The same greedy rule as Lua's own lexer: digits, letters, dots and signed exponents.
    local exponent = "[Ee]"
    if string.match(text, "^0[Xx]", from) then
      exponent = "[Pp]"
    end
    local at = from
    while true do
      local c = string.sub(text, at, at)
      if string.match(c, exponent) and string.match(string.sub(text, at + 1, at + 1), "[+-]") then
        at = at + 2
      elseif c ~= "" and string.match(c, "[%w_.]") then
        at = at + 1
      else
        break
      end
    end
    local numeral = string.sub(text, from, at - 1)
    self.at = at
    if string.find(numeral, "_", 1, true) then
      report(line, "digit separator _ in " .. numeral .. " is Luau only")
    elseif string.match(numeral, "^0[Bb]") then
      report(line, "binary literal " .. numeral .. " is Luau only")
    elseif string.match(numeral, "^0[Xx]") and string.find(numeral, "[.Pp]") then
      report(line, "hexadecimal float " .. numeral .. " is Lua 5.4 only")
    elseif tonumber(numeral) == nil then
      fail(line, "malformed number near " .. numeral)
    end
    return { kind = "number", value = numeral, line = line }
  end

  local function lex()
    while true do
      local c = char()
      if c == "" then
        return { kind = "eof", value = "<eof>", line = self.line }
      elseif c == "\n" then
        self.line = self.line + 1
        self.at = self.at + 1
      elseif string.match(c, "%s") then
        self.at = self.at + 1
      elseif c == "-" and char(1) == "-" then
        self.at = self.at + 2
        local level = long_level()
        if level then
          skip_long(level, "comment")
        else
          local stop = string.find(text, "\n", self.at, true)
          self.at = stop or (string.len(text) + 1)
        end
      elseif c == "#" and self.at == 1 and char(1) == "!" then
        local stop = string.find(text, "\n", self.at, true)
        self.at = stop or (string.len(text) + 1)
      else
        break
      end
    end
    local line = self.line
    local c = char()
    if string.match(c, "[%a_]") then
      local name = string.match(text, "^[%w_]+", self.at)
      self.at = self.at + string.len(name)
      if KEYWORDS[name] then
        return { kind = "keyword", value = name, line = line }
      end
      return { kind = "name", value = name, line = line }
    end
    if string.match(c, "%d") or (c == "." and string.match(char(1), "%d")) then
      return read_number()
    end
    if c == '"' or c == "'" then
      read_quoted(c)
      return { kind = "string", value = "string", line = line }
    end
    if c == "`" then
      read_backtick()
      report(line, "string interpolation with backticks")
      return { kind = "string", value = "string", line = line }
    end
    if c == "[" then
      local level = long_level()
      if level then
        skip_long(level, "string")
        return { kind = "string", value = "string", line = line }
      end
    end
    for _, symbol in ipairs(SYMBOLS) do
      if string.sub(text, self.at, self.at + string.len(symbol) - 1) == symbol then
        self.at = self.at + string.len(symbol)
        return { kind = "symbol", value = symbol, line = line }
      end
    end
    fail(line, "unexpected character " .. string.format("%q", c))
  end

  -- Token access ----------------------------------------------------------------------------------

  local function peek(offset)
    offset = offset or 0
    while #self.ahead <= offset do
      table.insert(self.ahead, lex())
    end
    return self.ahead[offset + 1]
  end

  local function advance()
    local token = peek()
    table.remove(self.ahead, 1)
    return token
  end

  local function is(value, offset)
    local token = peek(offset)
    return (token.kind == "symbol" or token.kind == "keyword") and token.value == value
  end

  local function accept(value)
    if is(value) then
      return advance()
    end
    return nil
  end

  local function near(token)
    if token.kind == "string" then
      return "a string"
    end
    return "'" .. token.value .. "'"
  end

  local function expect(value, opening, opening_line)
    if is(value) then
      return advance()
    end
    local token = peek()
    if opening and opening_line ~= token.line then
      fail(token.line, "'" .. value .. "' expected (to close '" .. opening .. "' at line " .. opening_line .. ") near " .. near(token))
    end
    fail(token.line, "'" .. value .. "' expected near " .. near(token))
  end

  local function expect_name()
    local token = peek()
    if token.kind ~= "name" then
      fail(token.line, "name expected near " .. near(token))
    end
    return advance()
  end

  -- Scopes ------------------------------------------------------------------------------------------

  local scopes = {}
  local functions = {}

  local function open_scope()
    table.insert(scopes, {})
  end

  local function close_scope()
    table.remove(scopes)
  end

  local function declare(name)
    scopes[#scopes][name] = true
  end

  local function is_local(name)
    for i = #scopes, 1, -1 do
      if scopes[i][name] then
        return true
      end
    end
    return false
  end

  -- Luau types, skipped once refused so that the rest of the file is still checked ----------------

  local skip_type

  local function skip_balanced(open, close)
    local line = peek().line
    expect(open)
    local depth = 1
    while depth > 0 do
      local token = advance()
      if token.kind == "eof" then
        fail(line, "unfinished '" .. open .. "'")
      end
      if token.kind == "symbol" then
        if token.value == open then
          depth = depth + 1
        elseif token.value == close then
          depth = depth - 1
        elseif open == "<" and token.value == ">>" then
          depth = depth - 2
          if depth < 0 then
            fail(token.line, "unbalanced '>>'")
          end
        end
      end
    end
  end

  local function skip_simple_type()
    local token = peek()
    if token.kind == "name" and token.value == "typeof" and is("(", 1) then
      advance()
      skip_balanced("(", ")")
    elseif is("(") then
      skip_balanced("(", ")")
      if accept("->") then
        skip_type()
      end
    elseif is("<") then
      skip_balanced("<", ">")
      skip_balanced("(", ")")
      expect("->")
      skip_type()
    elseif is("{") then
      skip_balanced("{", "}")
    elseif is("...") then
      advance()
      local after = peek()
      if after.kind == "name" or is("(") or is("{") then
        skip_simple_type()
      end
    elseif token.kind == "name" then
      advance()
      while is(".") do
        advance()
        expect_name()
      end
      if is("<") then
        skip_balanced("<", ">")
      end
    elseif token.kind == "string" or is("nil") or is("true") or is("false") then
      advance()
    else
      fail(token.line, "type expected near " .. near(token))
    end
    while accept("?") do
    end
  end

  function skip_type()
    accept("|")
    accept("&")
    skip_simple_type()
    while is("|") or is("&") do
      advance()
      skip_simple_type()
    end
  end

  local function annotation(what)
    if is(":") then
      report(advance().line, what)
      skip_type()
      return true
    end
    return false
  end

  -- Expressions ---------------------------------------------------------------------------------

  local expression, block, function_body

  local function check_global(token)
    local why = ONE_SIDED_GLOBALS[token.value]
    if why then
      report(token.line, why)
    end
  end

  local function check_field(library, field, line)
    local fields = ONE_SIDED_FIELDS[library]
    if fields and fields[field] then
      report(line, library .. "." .. field .. " is " .. fields[field])
    end
    local shared = SHARED_ONLY[library]
    if shared and not shared[field] then
      report(line, library .. "." .. field .. " is not in both Luau and Lua 5.4")
    end
  end

  local function expression_list()
    expression()
    while accept(",") do
      expression()
    end
  end

  local function call_arguments()
    local token = peek()
    if token.kind == "string" then
      advance()
    elseif is("{") then
      expression()
    elseif is("(") then
      local open = advance()
      if not is(")") then
        expression_list()
      end
      expect(")", "(", open.line)
    else
      fail(token.line, "function arguments expected near " .. near(token))
    end
  end

  local function table_constructor()
    local open = expect("{")
    while not is("}") do
      if is("[") then
        advance()
        expression()
        expect("]")
        expect("=")
        expression()
      elseif peek().kind == "name" and is("=", 1) then
        advance()
        advance()
        expression()
      else
        expression()
      end
      if not accept(",") and not accept(";") then
        break
      end
    end
    expect("}", "{", open.line)
  end

  -- Gives what the expression was: "name" or "index" can be assigned to, "call" can stand alone.
  local function suffixed_expression()
    local token = peek()
    local shape
    local library
    if token.kind == "name" then
      advance()
      shape = "name"
      if not is_local(token.value) then
        check_global(token)
        library = token.value
      end
    elseif is("(") then
      local open = advance()
      expression()
      expect(")", "(", open.line)
      shape = "parenthesis"
    else
      fail(token.line, "unexpected symbol near " .. near(token))
    end
    while true do
      if is(".") then
        advance()
        local field = expect_name()
        if library then
          check_field(library, field.value, field.line)
        end
        shape = "index"
      elseif is("[") then
        advance()
        expression()
        expect("]")
        shape = "index"
      elseif is(":") then
        advance()
        local method = expect_name()
        if ONE_SIDED_METHODS[method.value] then
          report(method.line, ONE_SIDED_METHODS[method.value])
        end
        call_arguments()
        shape = "call"
      elseif is("(") or is("{") or peek().kind == "string" then
        call_arguments()
        shape = "call"
      else
        return shape
      end
      library = nil
    end
  end

  local function if_expression()
    report(advance().line, "if-then-else expression")
    expression()
    expect("then")
    expression()
    while accept("elseif") do
      expression()
      expect("then")
      expression()
    end
    expect("else")
    expression()
  end

  local function simple_expression()
    local token = peek()
    if token.kind == "number" or token.kind == "string" or is("nil") or is("true") or is("false") then
      advance()
    elseif is("...") then
      advance()
      if not functions[#functions].vararg then
        fail(token.line, "cannot use '...' outside a vararg function")
      end
    elseif is("{") then
      table_constructor()
    elseif is("function") then
      advance()
      function_body(false, token.line)
    elseif is("if") then
      if_expression()
    else
      suffixed_expression()
    end
    if is("::") then
      report(advance().line, "type cast ::")
      skip_type()
    end
  end

  local function subexpression(limit)
    if is("not") or is("-") or is("#") or is("~") then
      local operator = advance()
      if operator.value == "~" then
        report(operator.line, "bitwise operator ~ (unary)")
      end
      subexpression(UNARY_PRIORITY)
    else
      simple_expression()
    end
    while true do
      local token = peek()
      local priority = (token.kind == "symbol" or token.kind == "keyword") and BINARY[token.value]
      if not priority or priority[1] <= limit then
        return
      end
      advance()
      if BITWISE[token.value] then
        report(token.line, "bitwise operator " .. token.value)
      elseif token.value == "//" then
        report(token.line, "integer division //")
      end
      subexpression(priority[2])
    end
  end

  function expression()
    subexpression(0)
  end

  -- Functions and statements -------------------------------------------------------------------

  function function_body(is_method, line)
    if is("<") then
      report(peek().line, "generic type parameters")
      skip_balanced("<", ">")
    end
    local open = expect("(")
    table.insert(functions, { vararg = false })
    open_scope()
    if is_method then
      declare("self")
    end
    if not is(")") then
      repeat
        if is("...") then
          advance()
          functions[#functions].vararg = true
          annotation("type annotation")
          break
        end
        declare(expect_name().value)
        annotation("type annotation")
      until not accept(",")
    end
    expect(")", "(", open.line)
    annotation("return type annotation")
    block()
    expect("end", "function", line)
    close_scope()
    table.remove(functions)
  end

  local function block_ends()
    local token = peek()
    if token.kind == "eof" then
      return true
    end
    return token.kind == "keyword" and (token.value == "end" or token.value == "else" or token.value == "elseif" or token.value == "until")
  end

  local function local_statement()
    if accept("function") then
      local name = expect_name()
      declare(name.value)
      function_body(false, name.line)
      return
    end
    local names = {}
    repeat
      local name = expect_name()
      table.insert(names, name.value)
      if is("<") then
        local open = advance()
        local attribute = expect_name()
        expect(">")
        report(open.line, "<" .. attribute.value .. "> attribute")
      end
      annotation("type annotation")
    until not accept(",")
    if accept("=") then
      expression_list()
    end
    for _, name in ipairs(names) do
      declare(name)
    end
  end

  local function for_statement(line)
    local first = expect_name()
    annotation("type annotation")
    local names = { first.value }
    if accept("=") then
      expression()
      expect(",")
      expression()
      if accept(",") then
        expression()
      end
    else
      while accept(",") do
        table.insert(names, expect_name().value)
        annotation("type annotation")
      end
      expect("in")
      expression_list()
    end
    expect("do")
    open_scope()
    for _, name in ipairs(names) do
      declare(name)
    end
    block()
    close_scope()
    expect("end", "for", line)
  end

  local function skip_type_declaration()
    expect_name()
    if is("<") then
      skip_balanced("<", ">")
    end
    expect("=")
    skip_type()
  end

  local function expression_statement()
    local shape = suffixed_expression()
    if is("=") or is(",") then
      if shape ~= "name" and shape ~= "index" then
        fail(peek().line, "syntax error near " .. near(peek()))
      end
      while accept(",") do
        local target = suffixed_expression()
        if target ~= "name" and target ~= "index" then
          fail(peek().line, "syntax error near " .. near(peek()))
        end
      end
      expect("=")
      expression_list()
      return
    end
    local token = peek()
    if token.kind == "symbol" and COMPOUND[token.value] then
      advance()
      report(token.line, "compound assignment " .. token.value)
      expression()
      return
    end
    if shape ~= "call" then
      fail(token.line, "syntax error near " .. near(token))
    end
  end

  -- Answers true for a statement that must end its block in Luau.
  local function statement()
    local token = peek()
    if is("if") then
      advance()
      expression()
      expect("then")
      block()
      while accept("elseif") do
        expression()
        expect("then")
        block()
      end
      if accept("else") then
        block()
      end
      expect("end", "if", token.line)
    elseif is("while") then
      advance()
      expression()
      expect("do")
      block()
      expect("end", "while", token.line)
    elseif is("do") then
      advance()
      block()
      expect("end", "do", token.line)
    elseif is("for") then
      advance()
      for_statement(token.line)
    elseif is("repeat") then
      advance()
      -- The condition after until sees the body's locals.
      open_scope()
      block(true)
      expect("until", "repeat", token.line)
      expression()
      close_scope()
    elseif is("function") then
      advance()
      local name = expect_name()
      if not is_local(name.value) then
        check_global(name)
      end
      local is_method = false
      while is(".") or is(":") do
        local separator = advance()
        expect_name()
        if separator.value == ":" then
          is_method = true
          break
        end
      end
      function_body(is_method, token.line)
    elseif is("local") then
      advance()
      local_statement()
    elseif is("return") then
      advance()
      if not block_ends() and not is(";") then
        expression_list()
      end
      return true
    elseif is("break") then
      advance()
      return true
    elseif is("goto") then
      advance()
      report(token.line, "goto statement")
      expect_name()
    elseif is("::") then
      advance()
      local name = expect_name()
      expect("::")
      report(token.line, "goto label ::" .. name.value .. "::")
    elseif token.kind == "name" and token.value == "continue" and not (is("(", 1) or is("[", 1) or is(".", 1) or is(":", 1) or is("=", 1) or is(",", 1) or is("{", 1) or peek(1).kind == "string") then
      advance()
      report(token.line, "continue used as a statement")
      return true
    elseif token.kind == "name" and token.value == "type" and peek(1).kind == "name" then
      advance()
      report(token.line, "type declaration")
      skip_type_declaration()
    elseif token.kind == "name" and token.value == "export" and peek(1).kind == "name" and peek(1).value == "type" then
      advance()
      advance()
      report(token.line, "export type declaration")
      skip_type_declaration()
    else
      expression_statement()
    end
    return false
  end

  function block(keep_scope)
    if not keep_scope then
      open_scope()
    end
    while not block_ends() do
      local token = peek()
      if is(";") then
        advance()
        report(token.line, "empty statement ;")
      else
        local last = statement()
        accept(";")
        if last and not block_ends() then
          if token.value == "return" then
            fail(peek().line, "'<eof>' expected near " .. near(peek()))
          end
          report(peek().line, "statement after " .. token.value .. " (Luau needs it to end its block)")
        end
      end
    end
    if not keep_scope then
      close_scope()
    end
  end

  function self.check()
    table.insert(functions, { vararg = true })
    local ok, problem = pcall(function()
      block()
      local token = peek()
      if token.kind ~= "eof" then
        fail(token.line, "'<eof>' expected near " .. near(token))
      end
    end)
    if not ok and problem ~= SyntaxError then
      error(problem, 0)
    end
    table.sort(self.reports, function(a, b)
      if a.line ~= b.line then
        return a.line < b.line
      end
      return a.order < b.order
    end)
    return self.reports
  end

  return self
end

local function main(files)
  if #files == 0 then
    io.stderr:write("usage: lua5.4 luau-subset.lua FILE...\n")
    return 2
  end
  local refused = false
  for _, file in ipairs(files) do
    local handle, problem = io.open(file, "rb")
    if not handle then
      print(file .. ":0: cannot be read: " .. tostring(problem))
      refused = true
    else
      local text = handle:read("a")
      handle:close()
      for _, found in ipairs(new_checker(file, text).check()) do
        print(file .. ":" .. found.line .. ": " .. found.what)
        refused = true
      end
    end
  end
  if refused then
    return 1
  end
  return 0
end

os.exit(main(arg))
