// "VBScript.RegExp" on Duktape's RegExp: Pattern, Global, IgnoreCase,
// MultiLine, Test, Execute (Matches / Match / SubMatches) and Replace.
// Positions count UTF-16 units, as they do in the BSTR that was searched.
#include <memory>
#include <vector>

#include "duktape.h"
#include "platform/com/components.h"
#include "platform/com/js_engine.h"

namespace com {
namespace {

const char kHelpers[] = R"JS(
function __regexp_exec(p, f, s) {
  var re = new RegExp(p, f), out = [], m;
  while ((m = re.exec(s)) !== null) {
    var item = [m.index];
    for (var i = 0; i < m.length; i++) item.push(m[i]);
    out.push(item);
    if (f.indexOf('g') < 0) break;
    if (m[0].length == 0) re.lastIndex++;
  }
  return out;
}
function __regexp_test(p, f, s) { return new RegExp(p, f).test(s); }
function __regexp_replace(p, f, s, r) { return s.replace(new RegExp(p, f), r); }
)JS";

// One engine per thread serves every RegExp object of that thread.
js::Engine* SharedEngine() {
  // Being thread_local, each thread builds its own engine on first use, keeps it for every later
  // RegExp call on that thread, and destroys it when the thread ends.
  thread_local std::unique_ptr<js::Engine> engine;
  // If creating the engine or evaluating the helpers fails, nullptr is returned and `engine` stays
  // empty. The next call starts over, and callers report "Regular expression engine not
  // available".
  if (!engine) {
    auto made = std::make_unique<js::Engine>();
    Variant ignored;
    std::u16string error;
    // `sizeof kHelpers - 1` leaves out the terminating NUL. Each byte of the ASCII helper source
    // widens to one UTF-16 unit.
    if (!made->Ok() || !made->Evaluate(std::u16string(kHelpers, kHelpers + sizeof kHelpers - 1), ignored, error))
      return nullptr;
    made->SetTimeout(10000);  // a pathological pattern must not hang the caller
    engine = std::move(made);
  }
  return engine.get();
}

// Runs inside duk_safe_call, so an error thrown while pushing the arguments or inside the helper
// is caught there. udata points to three Variants: pattern, flags and subject.
duk_ret_t CallExec(duk_context* ctx, void* udata) {
  const Variant* args = static_cast<const Variant*>(udata);
  duk_get_global_string(ctx, "__regexp_exec");
  for (int i = 0; i < 3; ++i) js::PushVariant(ctx, args[i]);
  duk_call(ctx, 3);
  // One return value: the helper's outer array of match arrays. This matches the nret of 1 that
  // Execute passes to duk_safe_call.
  return 1;
}

// Stores the message for the caller and passes the HRESULT through, so each error path is a single
// return statement.
HRESULT Fail(std::u16string& errorText, std::u16string text, HRESULT hr) {
  errorText = std::move(text);
  return hr;
}

// An argument past the end of the span reads as a static empty Variant. The caller's conversion
// checks then reject it, instead of the code indexing out of range.
const Variant& Arg(std::span<const Variant> args, size_t i) {
  static const Variant empty;
  return i < args.size() ? args[i] : empty;
}

// One match unpacked from a __regexp_exec item: firstIndex from entry 0, value from entry 1, and
// groups from entries 2 onward.
struct MatchData {
  int32_t firstIndex = 0;
  std::u16string value;
  std::vector<Variant> groups;  // Empty for a group that took no part
};

class SubMatches : public DispatchObject {
 public:
  explicit SubMatches(std::vector<Variant> groups) : groups_(std::move(groups)) {}
  HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant> args, Variant& result,
                 std::u16string& errorText) override {
    if (kind == InvokeKind::PropertyPut) return Fail(errorText, u"Object doesn't support this action", DISP_E_MEMBERNOTFOUND);
    if (SameName(name, "Count")) {
      result = Variant::FromInt(static_cast<int32_t>(groups_.size()));
      return S_OK;
    }
    // The unnamed default member goes to Item as well. The index is zero-based: group 1 of the
    // pattern is Item(0), and valid indexes run from 0 to Count - 1.
    if (SameName(name, "Item") || name.empty()) {
      auto i = Arg(args, 0).AsInt();
      // A non-numeric index and an out-of-range index both end in DISP_E_BADINDEX.
      if (!i || *i < 0 || static_cast<size_t>(*i) >= groups_.size())
        return Fail(errorText, u"Invalid procedure call or argument", DISP_E_BADINDEX);
      result = groups_[*i];
      return S_OK;
    }
    return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);
  }

 private:
  std::vector<Variant> groups_;
};

class Match : public DispatchObject {
 public:
  explicit Match(MatchData data) : data_(std::move(data)) {}
  HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant>, Variant& result,
                 std::u16string& errorText) override {
    if (kind == InvokeKind::PropertyPut) return Fail(errorText, u"Object doesn't support this action", DISP_E_MEMBERNOTFOUND);
    // Value is also the default member, so using a Match where text is expected gives the matched
    // text.
    if (SameName(name, "Value") || name.empty()) {
      result = Variant::FromText(data_.value);
    } else if (SameName(name, "FirstIndex")) {
      result = Variant::FromInt(data_.firstIndex);
    } else if (SameName(name, "Length")) {
      // Counted in UTF-16 units like FirstIndex, so FirstIndex + Length is the position just past
      // the match. For example, "b" found in "abc" gives 1 + 1 = 2.
      result = Variant::FromInt(static_cast<int32_t>(data_.value.size()));
    } else if (SameName(name, "SubMatches")) {
      // Each read builds a new SubMatches object from a copy of the groups.
      result = Variant::FromObject(std::make_shared<SubMatches>(data_.groups));
    } else {
      return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);
    }
    return S_OK;
  }

 private:
  MatchData data_;
};

class Matches : public DispatchObject {
 public:
  // A snapshot: changing Pattern or the flags of the RegExp later leaves an existing collection as
  // it is.
  explicit Matches(std::vector<ObjectRef> items) : items_(std::move(items)) {}
  HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant> args, Variant& result,
                 std::u16string& errorText) override {
    if (kind == InvokeKind::PropertyPut) return Fail(errorText, u"Object doesn't support this action", DISP_E_MEMBERNOTFOUND);
    if (SameName(name, "Count")) {
      result = Variant::FromInt(static_cast<int32_t>(items_.size()));
      return S_OK;
    }
    if (SameName(name, "Item") || name.empty()) {
      auto i = Arg(args, 0).AsInt();
      if (!i || *i < 0 || static_cast<size_t>(*i) >= items_.size())
        return Fail(errorText, u"Invalid procedure call or argument", DISP_E_BADINDEX);
      result = Variant::FromObject(items_[*i]);
      return S_OK;
    }
    return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);
  }

 private:
  std::vector<ObjectRef> items_;
};

// Holds only the pattern text and three flags. Every Test, Replace and Execute builds a new
// JavaScript RegExp from them in the thread's shared engine, so nothing compiled is kept between
// calls.
class RegExp : public DispatchObject {
 public:
  HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant> args, Variant& result,
                 std::u16string& errorText) override {
    bool put = kind == InvokeKind::PropertyPut;
    // Pattern is stored as given and not compiled here. A bad pattern only shows up when a method
    // runs, as "Syntax error in regular expression".
    if (SameName(name, "Pattern")) {
      if (!put) {
        result = Variant::FromText(pattern_);
        return S_OK;
      }
      auto v = Arg(args, 0).AsText();
      if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      pattern_ = *v;
      return S_OK;
    }
    // Maps each flag property to its member, so reading and writing all three share one path.
    for (auto [member, flag] : {std::pair<const char*, bool*>{"Global", &global_},
                                {"IgnoreCase", &ignoreCase_},
                                {"MultiLine", &multiLine_}}) {
      if (!SameName(name, member)) continue;
      if (!put) {
        result = Variant::FromBool(*flag);
        return S_OK;
      }
      auto v = Arg(args, 0).AsBool();
      if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      *flag = *v;
      return S_OK;
    }
    // A put to any other name stops here, before the method names are checked, so assigning to
    // Execute, Test or Replace is rejected.
    if (put) return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);

    if (SameName(name, "Execute")) return Execute(Arg(args, 0), result, errorText);
    if (SameName(name, "Test") || SameName(name, "Replace")) {
      bool replace = SameName(name, "Replace");
      auto subject = Arg(args, 0).AsText();
      auto replacement = Arg(args, 1).AsText();
      // The replacement argument is checked only for Replace; Test ignores a second argument.
      if (!subject || (replace && !replacement)) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      // Flags(replace) leaves out 'g' for Test. A fresh RegExp searches from 0 either way, so the
      // answer is the same. Replace keeps 'g' when Global is set, so String.replace changes every
      // match.
      std::vector<Variant> call{Variant::FromText(pattern_), Variant::FromText(Flags(replace)),
                                Variant::FromText(*subject)};
      if (replace) call.push_back(Variant::FromText(*replacement));
      js::Engine* engine = SharedEngine();
      std::u16string error;
      // The engine is looked up after the argument checks, so a type mismatch is reported even
      // when no engine can be created.
      if (!engine) return Fail(errorText, u"Regular expression engine not available", E_FAIL);
      // Every Call failure, whatever its cause, is reported with this one message and
      // DISP_E_EXCEPTION.
      if (!engine->Call(replace ? u"__regexp_replace" : u"__regexp_test", call, result, error))
        return Fail(errorText, u"Syntax error in regular expression", DISP_E_EXCEPTION);
      return S_OK;
    }
    return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);
  }

 private:
  // Test and Replace follow Global as well (a non-global Replace changes
  // the first match only).
  std::u16string Flags(bool withGlobal = true) const {
    // The letters come in the fixed order g, i, m. For example, Global and MultiLine on with
    // IgnoreCase off gives "gm".
    std::u16string f;
    if (global_ && withGlobal) f += u'g';
    if (ignoreCase_) f += u'i';
    if (multiLine_) f += u'm';
    return f;
  }

  HRESULT Execute(const Variant& arg, Variant& result, std::u16string& errorText) {
    auto subject = arg.AsText();
    if (!subject) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
    js::Engine* engine = SharedEngine();
    if (!engine) return Fail(errorText, u"Regular expression engine not available", E_FAIL);
    // Uses the raw context rather than engine->Call, because the nested result arrays have to be
    // read from the value stack.
    duk_context* ctx = engine->Context();
    // Calls the helper itself to walk the result arrays on the stack. The
    // pushes happen inside the protected call: the heap may be out of room.
    Variant call[] = {Variant::FromText(pattern_), Variant::FromText(Flags()), Variant::FromText(*subject)};
    // The clock brackets the direct safe call, so the engine's 10-second limit also covers
    // Execute.
    engine->StartClock();
    // With nargs 0 and nret 1, exactly one value is left on top whether the call succeeds or
    // fails: either the outer array or the error. That is why both paths pop once.
    duk_int_t rc = duk_safe_call(ctx, CallExec, call, 0, 1);
    engine->StopClock();
    if (rc != DUK_EXEC_SUCCESS) {
      // Popping the error keeps the shared engine's stack balanced for the next call on this
      // thread.
      duk_pop(ctx);
      return Fail(errorText, u"Syntax error in regular expression", DISP_E_EXCEPTION);
    }
    std::vector<ObjectRef> items;
    // n is the number of matches. No match gives a Matches object whose Count is 0.
    duk_size_t n = duk_get_length(ctx, -1);
    for (duk_size_t i = 0; i < n; ++i) {
      // Stack is now [..., out, item].
      duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
      MatchData data;
      duk_size_t parts = duk_get_length(ctx, -1);
      // Walks one item. For example, /(\d)(x)?/ on "a1" gives [1, "1", "1", undefined]: firstIndex
      // 1, value "1", and the last two entries become the groups.
      for (duk_size_t k = 0; k < parts; ++k) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(k));
        Variant v = js::ReadVariant(ctx, -1);
        duk_pop(ctx);
        if (k == 0)
          data.firstIndex = v.ToInt();
        else if (k == 1)
          data.value = v.AsText().value_or(u"");
        else
          data.groups.push_back(std::move(v));
      }
      // Pops the item, leaving `out` on top for the next index.
      duk_pop(ctx);
      items.push_back(std::make_shared<Match>(std::move(data)));
    }
    // Pops `out`, returning the stack to the depth it had before the call.
    duk_pop(ctx);
    result = Variant::FromObject(std::make_shared<Matches>(std::move(items)));
    return S_OK;
  }

  std::u16string pattern_;
  bool global_ = false;
  bool ignoreCase_ = false;
  bool multiLine_ = false;
};

}  // namespace

// Each call returns an independent object with an empty pattern and all flags off. All of them
// share their thread's engine.
ObjectRef CreateRegExp() { return std::make_shared<RegExp>(); }

}  // namespace com
