/*
 * Keeps one JSON value as a JavaScript variable inside a script-control COM object, and carries
 * out each document operation by building a line of script and evaluating it. Init creates the
 * engine, loads kPrelude (helpers plus a JSON fallback) and declares the document variable with
 * str_Code and str_reg. Parse throws that engine away and runs Init again. Paths are made absolute
 * by Has or Normalised before they are pasted into script. JSON values must first pass JsonChecker
 * through IsStrictJson, and plain text is escaped by EscapeForScript. Readings that end in
 * kRestore turn each U+2400 character back into a backslash.
 */
#include "core/json_document.h"

#include <charconv>

#include "platform/win32/codepage.h"

namespace {

// Helpers the document operations call, then a JSON implementation for
// engines without one of their own (an engine that has JSON keeps it).
// get__parse stores a parsed text under a global name: the text arrives as
// an argument, a value, and is never pasted into script.
// get__name_All skips functions so that the methods the JSON part adds to
// every object stay out of member lists.
const char kPrelude[] = R"JS(
var get__global = this;
function get__parse(name, text) {
  get__global[name] = JSON.parse(text);
  return true;
}
function get__count(c) {
  return Object.prototype.toString.call(c) == '[object Array]' ? c.length : 0;
}
function get__name_All(a) {
  if (Object.prototype.toString.call(a) != '[object Object]') return '';
  var names = [];
  for (var name in a) {
    if (typeof a[name] != 'function') names.push(name);
  }
  return names.join('\r\n');
}
function get__extend(target, source) {
  if (Object.prototype.toString.call(target) == '[object Array]') {
    for (var i = 0; i < source.length; i++) target.push(source[i]);
    return target;
  }
  for (var name in source) {
    var kind = typeof target[name];
    if (kind == 'string' || kind == 'boolean' || kind == 'undefined') {
      target[name] = source[name];
    } else if (kind == 'number') {
      target = target.concat(source);
    } else if (kind == 'object') {
      target[name] = get__extend(target[name], source[name]);
    }
  }
  return target;
}
if (typeof JSON != 'object') {
  JSON = {};
}
(function () {
  function two(n) { return n < 10 ? '0' + n : String(n); }
  if (typeof Date.prototype.toJSON != 'function') {
    Date.prototype.toJSON = function () {
      return isFinite(this.valueOf())
        ? this.getUTCFullYear() + '-' + two(this.getUTCMonth() + 1) + '-' + two(this.getUTCDate()) +
          'T' + two(this.getUTCHours()) + ':' + two(this.getUTCMinutes()) + ':' +
          two(this.getUTCSeconds()) + 'Z'
        : null;
    };
  }
  var valueOfThis = function () { return this.valueOf(); };
  if (typeof String.prototype.toJSON != 'function') String.prototype.toJSON = valueOfThis;
  if (typeof Number.prototype.toJSON != 'function') Number.prototype.toJSON = valueOfThis;
  if (typeof Boolean.prototype.toJSON != 'function') Boolean.prototype.toJSON = valueOfThis;

  // Only quotes, backslashes and control characters are escaped: every
  // other character (U+2400 among them) is written as it is.
  var special = { '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r', '"': '\\"', '\\': '\\\\' };
  function quote(s) {
    return '"' + s.replace(/[\\"\x00-\x1f]/g, function (c) {
      return special[c] || '\\u' + ('0000' + c.charCodeAt(0).toString(16)).slice(-4);
    }) + '"';
  }
  function write(holder, key, replacer, indent, gap) {
    var value = holder[key];
    if (value && typeof value == 'object' && typeof value.toJSON == 'function') value = value.toJSON(key);
    if (typeof replacer == 'function') value = replacer.call(holder, key, value);
    switch (typeof value) {
    case 'string': return quote(value);
    case 'number': return isFinite(value) ? String(value) : 'null';
    case 'boolean': return String(value);
    case 'object':
      if (!value) return 'null';
      var inner = indent + gap, parts = [], i, v;
      if (Object.prototype.toString.call(value) == '[object Array]') {
        for (i = 0; i < value.length; i++) parts.push(write(value, i, replacer, inner, gap) || 'null');
        if (parts.length == 0) return '[]';
        return gap ? '[\n' + inner + parts.join(',\n' + inner) + '\n' + indent + ']' : '[' + parts.join(',') + ']';
      }
      for (var k in value) {
        if (Object.prototype.hasOwnProperty.call(value, k)) {
          v = write(value, k, replacer, inner, gap);
          if (v) parts.push(quote(k) + (gap ? ': ' : ':') + v);
        }
      }
      if (parts.length == 0) return '{}';
      return gap ? '{\n' + inner + parts.join(',\n' + inner) + '\n' + indent + '}' : '{' + parts.join(',') + '}';
    }
    return undefined;
  }
  if (typeof JSON.stringify != 'function') {
    JSON.stringify = function (value, replacer, space) {
      var gap = typeof space == 'number' ? new Array(space + 1).join(' ') : (typeof space == 'string' ? space : '');
      return write({ '': value }, '', replacer, '', gap);
    };
  }
  if (typeof JSON.parse != 'function') {
    JSON.parse = function (text, reviver) {
      text = String(text);
      // Only JSON syntax may reach eval: strip escapes, values and
      // punctuation, and require nothing to be left.
      if (!/^[\],:{}\s]*$/.test(text.replace(/\\(?:["\\\/bfnrt]|u[0-9a-fA-F]{4})/g, '@')
          .replace(/"[^"\\\n\r]*"|true|false|null|-?\d+(?:\.\d*)?(?:[eE][+\-]?\d+)?/g, ']')
          .replace(/(?:^|:|,)(?:\s*\[)+/g, ''))) {
        throw new SyntaxError('JSON.parse');
      }
      var result = eval('(' + text + ')');
      function walk(holder, key) {
        var value = holder[key];
        if (value && typeof value == 'object') {
          for (var k in value) {
            if (Object.prototype.hasOwnProperty.call(value, k)) {
              var v = walk(value, k);
              if (v !== undefined) value[k] = v; else delete value[k];
            }
          }
        }
        return reviver.call(holder, key, value);
      }
      return typeof reviver == 'function' ? walk({ '': result }, '') : result;
    };
  }
  if (typeof Object.prototype.toJSONString != 'function') {
    Object.prototype.toJSONString = function (replacer) { return JSON.stringify(this, replacer); };
    Object.prototype.parseJSON = function (reviver) { return JSON.parse(this, reviver); };
  }
})();
)JS";

// Every produced text turns the stand-in character back into a backslash.
const char kRestore[] = R"(.replace(str_reg, '\\'))";

// compare clamps the length to the size of text, so a prefix longer than text gives false rather
// than throwing; an empty prefix always matches.
bool StartsWith(const GbkText& text, const GbkText& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A text as the inside of a single-quoted script string, so that a value
// stays a value whatever it holds. GBK-aware: the second byte of a
// double-byte character may be 0x5C and is no backslash.
GbkText EscapeForScript(const GbkText& value) {
  GbkText out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    // GbkCharLength says how many bytes start at i. A multi-byte character is copied whole and i
    // skips its trail bytes, so a trail byte 0x5C is never doubled.
    if (size_t n = win32::GbkCharLength(value, i); n > 1) {
      out.append(value, i, n);
      i += n - 1;
    } else if (c == '\\') {
      // The backslash is doubled so that the script string literal holds exactly one; MergeJson
      // then swaps that one for str_Code.
      out += "\\\\";
    } else if (c == '\'' || c == '"') {
      out += '\\';
      out += value[i];
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += value[i];
    }
  }
  return out;
}

// std::to_chars without a format gives the shortest text that reads back to the same double, e.g.
// 0.1 gives "0.1" and 1e21 gives "1e+21". Such text fits well inside 64 bytes, and r.ptr marks its
// end.
GbkText NumberText(double number) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, number);
  return GbkText(buffer, r.ptr);
}

}  // namespace

JsonDocument::JsonDocument() { Init(); }

// The engine reference is dropped before CoUninitialize, so the COM object is released while COM
// is still initialised for this object's count.
JsonDocument::~JsonDocument() {
  engine_.reset();
  CoUninitialize();
}

// The copy counts its own COM use, which its destruction gives back.
JsonDocument::JsonDocument(const JsonDocument& other)
    : variableName_(other.variableName_), engine_(other.engine_), comInitialised_(true) {
  CoInitialize(nullptr);
}

void JsonDocument::Init() {
  // One COM count per object, however often Init runs (Parse runs it
  // again), so that the destruction balances it.
  if (!comInitialised_) {
    CoInitialize(nullptr);
    comInitialised_ = true;
  }
  // When creation fails, engine_ stays empty and Init stops here; Parse tests engine_ to report
  // that failure.
  engine_ = com::CreateObject("MSScriptControl.ScriptControl");
  if (!engine_) return;
  com::PutProperty(engine_, "Language", com::Variant::FromGbk("JavaScript"));
  // The prelude goes in before the variable is declared, so its helpers and any JSON fallback
  // exist for every later Eval.
  com::CallMethod(engine_, "AddCode", {com::Variant::FromGbk(kPrelude)});
  // Declares the document as an empty object, str_Code as the character U+2400 and str_reg as a
  // global match of it. Text values hold str_Code where the caller's text had a backslash.
  EvalScript("var " + variableName_ +
             " = {}, str_Code = String.fromCharCode(9216), str_reg = new RegExp(str_Code, 'g')");
}

// Every operation ends here: the script text goes to the engine's Eval, and the Variant it returns
// is converted by EvalBool, EvalText or the caller.
com::Variant JsonDocument::EvalScript(const GbkText& script) {
  return com::CallMethod(engine_, "Eval", {com::Variant::FromGbk(script)});
}

bool JsonDocument::Has(GbkText& path) {
  const GbkText& n = variableName_;
  // A path that starts with the variable name and names a non-null value is kept as it is.
  // Otherwise the name is put in front: "" becomes "da", "[0]" becomes "da[0]" and "words" becomes
  // "da.words".
  if (StartsWith(path, n) && EvalBool(path + " != null")) return true;
  if (path.empty())
    path = n;
  else if (path[0] == '[')
    path = n + path;
  else
    path = n + "." + path;
  // The comparison is loose, so a member that is undefined counts as missing, just like one that
  // is null.
  return EvalBool(path + " != null");
}

// Has is called only for its rewrite and its answer is dropped, so a path to a missing member is
// still returned in absolute form.
GbkText JsonDocument::Normalised(const GbkText& path) {
  GbkText p = path;
  Has(p);
  return p;
}

// Every parse starts from a fresh engine, so nothing left by earlier script survives in this
// object. Copies made before it keep the engine they share.
bool JsonDocument::Parse(const GbkText& json) {
  if (!engine_) return false;
  engine_.reset();
  Init();
  if (!engine_) return false;
  // A blank text names nothing (undefined, as an empty expression gives);
  // any other text that is not JSON leaves null.
  if (json.find_first_not_of(" \t\r\n") == GbkText::npos) {
    EvalScript("var " + variableName_ + " = undefined");
    return false;
  }
  EvalScript("var " + variableName_ + " = null");
  // The strict check runs before the engine sees the text, so text that fails it leaves the
  // document null.
  if (!IsStrictJson(json)) return false;
  com::CallMethod(engine_, "Run",
                  {com::Variant::FromGbk("get__parse"), com::Variant::FromGbk(variableName_), com::Variant::FromGbk(json)});
  // A JSON text that is just null parses fine, but this still returns false.
  return EvalBool(variableName_ + " != null");
}

namespace {

// A strict reader of JSON over GBK bytes: it only says yes or no. Inside
// strings a double-byte or four-byte GBK character is one unit, so that a
// trail byte 0x5C is no backslash; containers are tracked on a stack of
// their own, so depth costs no recursion.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : t_(text) {}

  // Alternates between expecting a value and having just finished one. For "[1,{}]": '[' is
  // pushed, 1 is read as a scalar, ',' moves on, '{' is pushed and at once closed by '}', then ']'
  // pops the stack. The stack is empty with i_ at the end, so the result is true. Text after the
  // outer value, as in "1 2", fails.
  bool Check() {
    std::string open;  // '{' or '[' per open container
    Blank();
    for (;;) {
      // A value is expected here.
      if (At('{') || At('[')) {
        // A container beyond kMaxJsonDepth open ones is refused before it is pushed.
        if (open.size() >= static_cast<size_t>(kMaxJsonDepth)) return false;
        char c = t_[i_++];
        open += c;
        Blank();
        // An empty container is closed at once, and control falls through to the after-value loop
        // like a scalar.
        if (At(c == '{' ? '}' : ']')) {
          ++i_;
          open.pop_back();
        } else {
          // A non-empty object must begin with a key; continue then reads that key's value.
          if (c == '{' && !Key()) return false;
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: close containers or go on to the next member.
      for (;;) {
        Blank();
        // Once the outermost value is closed, only trailing blanks may remain.
        if (open.empty()) return i_ == t_.size();
        if (At(',')) {
          ++i_;
          Blank();
          // A comma inside an object requires another key, so "{"a":1,}" fails here. In an array,
          // "[1,]" fails in Scalar because ']' starts no value.
          if (open.back() == '{' && !Key()) return false;
          break;
        }
        if (At(open.back() == '{' ? '}' : ']')) {
          ++i_;
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

 private:
  bool At(char c) const { return i_ < t_.size() && t_[i_] == c; }
  // Reads past the end as 0, which no digit, hex or quote test accepts, so the scanners stop
  // without bounds checks of their own.
  unsigned char Byte(size_t k) const { return k < t_.size() ? static_cast<unsigned char>(t_[k]) : 0; }

  void Blank() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  // A member name, its colon and the blanks before its value.
  bool Key() {
    if (!At('"') || !String()) return false;
    Blank();
    if (!At(':')) return false;
    ++i_;
    Blank();
    return true;
  }

  bool Scalar() {
    if (At('"')) return String();
    // A literal matches as a prefix only. "trueish" passes this step and then fails in Check,
    // because the next byte is neither a blank, a comma nor a bracket.
    for (std::string_view word : {"true", "false", "null"}) {
      if (t_.substr(i_, word.size()) == word) {
        i_ += word.size();
        return true;
      }
    }
    return Number();
  }

  bool Digits() {
    size_t from = i_;
    while (Byte(i_) >= '0' && Byte(i_) <= '9') ++i_;
    return i_ > from;
  }

  // Follows the JSON grammar: an optional minus, then a single 0 or a digit 1-9 with more digits,
  // then an optional fraction and an optional exponent. "-0.5e+3" passes. "01" stops after the 0
  // and fails at the caller. ".5", "1." and "+1" fail here.
  bool Number() {
    if (At('-')) ++i_;
    if (At('0')) {
      ++i_;
    } else if (!(Byte(i_) >= '1' && Byte(i_) <= '9') || !Digits()) {
      return false;
    }
    if (At('.')) {
      ++i_;
      if (!Digits()) return false;
    }
    if (At('e') || At('E')) {
      ++i_;
      if (At('+') || At('-')) ++i_;
      if (!Digits()) return false;
    }
    return true;
  }

  static bool Hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool String() {
    ++i_;  // the opening quote
    while (i_ < t_.size()) {
      unsigned char c = Byte(i_);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        unsigned char e = Byte(i_ + 1);
        if (e == 'u') {
          for (size_t k = 2; k < 6; ++k)
            if (!Hex(Byte(i_ + k))) return false;
          i_ += 6;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          i_ += 2;
        } else {
          return false;
        }
        continue;
      }
      i_ += win32::GbkCharLength(t_, i_);  // a byte that starts no character stands for itself
    }
    return false;  // no closing quote
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

bool IsStrictJson(std::string_view text) { return JsonChecker(text).Check(); }

bool JsonDocument::Clear() { return EvalBool(variableName_ + " = {}"); }

// The whole document as compact JSON text, with each str_Code character turned back into a
// backslash.
GbkText JsonDocument::ToText() { return EvalText("JSON.stringify(" + variableName_ + ")" + kRestore); }

bool JsonDocument::MergeJson(const GbkText& path, const GbkText& value, bool valueIsJson) {
  GbkText p = path;
  // Has both rewrites p and tells whether a value is already there. That answer chooses between
  // merging with get__extend and plain assignment.
  bool existed = Has(p);
  if (valueIsJson) {
    // An empty JSON value counts as an empty object.
    GbkText v = value.empty() ? GbkText("{}") : value;
    if (!IsStrictJson(v)) return false;  // a value, never code
    // get__extend appends the new elements to an existing array, and for an object takes the new
    // members according to the kind of the old ones.
    if (existed) return EvalBool(p + " = get__extend(" + p + ", " + v + ")");
    return EvalBool(p + " = eval(" + v + ")");
  }
  // EscapeForScript leaves one backslash in the literal, and the replace swaps it for str_Code.
  // For example, a\b is stored as a, U+2400, b and reads back as a\b through kRestore.
  return EvalBool(p + " = '" + EscapeForScript(value) + "'.replace(/\\\\/g, str_Code)");
}

bool JsonDocument::SetByExpression(const GbkText& path, const GbkText& expression) {
  // The expression runs inside the engine and its result is assigned at the normalised path, so it
  // may refer to other parts of the document by absolute path.
  return EvalBool(Normalised(path) + " = eval(" + expression + ")");
}

// Null and undefined are caught first with == null. Other kinds come from
// Object.prototype.toString, so a plain value and its wrapper give the same code, and a date or a
// function gives -1.
int JsonDocument::TypeOf(const GbkText& path) {
  GbkText p = Normalised(path);
  if (EvalBool(p + " == null")) return 0;
  GbkText kind = EvalText("Object.prototype.toString.call(" + p + ")");
  if (kind.empty()) return 0;  // the path names nothing
  if (kind == "[object Boolean]") return 1;
  if (kind == "[object Number]") return 2;
  if (kind == "[object Object]") return 4;
  if (kind == "[object Array]") return 5;
  if (kind == "[object String]") return 6;
  return -1;
}

// Without asJson the value's own toString is used: an array [1,2] gives "1,2", and an object gives
// "[object Object]".
GbkText JsonDocument::GetText(const GbkText& path, bool asJson) {
  GbkText p = Normalised(path);
  if (asJson) return EvalText("JSON.stringify(" + p + ")" + kRestore);
  return EvalText(p + ".toString()" + kRestore);
}

int JsonDocument::MemberNames(std::vector<GbkText>& names, const GbkText& path) {
  names.clear();
  // get__name_All returns the names joined by CR LF, or "" for anything that is not a plain
  // object, which gives 0 names here.
  GbkText all = EvalText("get__name_All(" + Normalised(path) + ")");
  if (all.empty()) return 0;
  size_t start = 0;
  for (;;) {
    size_t end = all.find("\r\n", start);
    // The loop splits at every CR LF, e.g. "a\r\nb" gives the names a and b; the last piece runs
    // to the end of the text.
    names.push_back(all.substr(start, end == GbkText::npos ? GbkText::npos : end - start));
    if (end == GbkText::npos) break;
    start = end + 2;
  }
  return static_cast<int>(names.size());
}

int JsonDocument::ArrayCount(const GbkText& path) {
  // get__count gives 0 for anything that is not an array.
  return EvalScript("get__count(" + Normalised(path) + ")").ToInt();
}

// The result is independent of this document: the value is stringified here and parsed by a new
// document with its own engine, so later changes on either side do not reach the other.
JsonDocument JsonDocument::CopyOf(const GbkText& valueExpression) {
  GbkText text = EvalText("JSON.stringify(" + valueExpression + ")" + kRestore);
  JsonDocument document;
  document.Parse(text);
  return document;
}

JsonDocument JsonDocument::GetObject(const GbkText& path) { return CopyOf(Normalised(path)); }

// Any value at the path that is not an array, a missing member included, is first replaced by a
// new empty array, so pushing onto a missing member creates a one-element array.
bool JsonDocument::Push(const GbkText& value, const GbkText& path, bool valueIsJson) {
  GbkText p = Normalised(path);
  if (valueIsJson && !IsStrictJson(value)) return false;
  GbkText v = valueIsJson ? value : "'" + EscapeForScript(value) + "'";
  return EvalBool("if (Object.prototype.toString.call(" + p + ") != '[object Array]') { " + p +
                  " = new Array() } " + p + ".push(" + v + ")");
}

JsonDocument JsonDocument::GetElementObject(int index, const GbkText& path) {
  // The index is pasted as a decimal literal, e.g. index 2 on path "list" reads da.list[2].
  return CopyOf(Normalised(path) + "[" + std::to_string(index) + "]");
}

GbkText JsonDocument::GetElementText(int index, const GbkText& path, bool asJson) {
  GbkText element = Normalised(path) + "[" + std::to_string(index) + "]";
  if (asJson) return EvalText("JSON.stringify(" + element + ")" + kRestore);
  return EvalText(element + kRestore);
}

// Assigning past the end of an array grows it and leaves a gap. On a plain object, the index
// becomes a member name.
bool JsonDocument::SetElement(int index, const GbkText& path, const GbkText& value, bool valueIsJson) {
  if (valueIsJson && !IsStrictJson(value)) return false;
  GbkText v = valueIsJson ? value : "'" + EscapeForScript(value) + "'";
  return EvalBool(Normalised(path) + "[" + std::to_string(index) + "] = " + v);
}

bool JsonDocument::RemoveElement(int index, const GbkText& path) {
  // splice removes one element and shifts the later ones down, so index 1 on [a,b,c] leaves [a,c].
  return EvalBool(Normalised(path) + ".splice(" + std::to_string(index) + ", 1)");
}

// delete takes the member off its parent. On an array element it leaves a hole and keeps the
// length, unlike RemoveElement.
bool JsonDocument::RemoveMember(const GbkText& path) { return EvalBool("delete " + Normalised(path)); }

bool JsonDocument::SetValue(const GbkText& path, double number) {
  return EvalBool(Normalised(path) + " = " + NumberText(number));
}

// The normalised path is evaluated and its result converted to a double.
double JsonDocument::Eval(const GbkText& path) { return EvalScript(Normalised(path)).ToDouble(); }

// Gives the same text as GetText with asJson.
GbkText JsonDocument::Stringify(const GbkText& path) {
  return EvalText("JSON.stringify(" + Normalised(path) + ")" + kRestore);
}
