// "Adodb.Stream": an in-memory stream of bytes (Type 1) or of text held in
// the bytes of its Charset (Type 2), converted through iconv.
//
// As ADO does: text written at the start of an empty "Unicode" or "UTF-8"
// stream begins with a byte-order mark, which ReadText from position 0
// skips; Type and Charset change only at position 0; a closed stream
// refuses reads and writes. Characters the charset cannot hold become "?";
// undecodable bytes become U+FFFD. A charset iconv does not know is refused.
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "platform/com/components.h"

namespace com {
namespace {

// A missing argument reads as one shared Empty Variant, which AsInt takes as 0 and AsText as "",
// so WriteText without an option adds no separator.
const Variant& Arg(std::span<const Variant> args, size_t i) {
  static const Variant empty;
  return i < args.size() ? args[i] : empty;
}

HRESULT Fail(std::u16string& errorText, std::u16string text, HRESULT hr = E_FAIL) {
  errorText = std::move(text);
  return hr;
}

// Any code unit outside ASCII makes the result "", which IconvName treats as unknown.
std::string Lower(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c > 0x7f) return "";
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// The iconv name of a charset as ADO names them; "" when unknown.
std::string IconvName(std::u16string_view charset) {
  std::string name = Lower(charset);
  if (name.empty()) return "";
  static const std::pair<const char*, const char*> kNames[] = {
      {"unicode", "UTF-16LE"},  {"utf-16", "UTF-16LE"},       {"unicodefffe", "UTF-16BE"},
      {"utf-16be", "UTF-16BE"}, {"utf-8", "UTF-8"},           {"utf8", "UTF-8"},
      {"gb2312", "CP936"},      {"gbk", "CP936"},             {"x-gbk", "CP936"},
      {"cp936", "CP936"},       {"windows-936", "CP936"},     {"gb18030", "GB18030"},
      {"big5", "CP950"},        {"iso-8859-1", "WINDOWS-1252"}, {"us-ascii", "ASCII"},
      {"ascii", "ASCII"},
  };
  // Known ADO names map straight to iconv names, for example "Unicode" to "UTF-16LE".
  for (auto [ado, iconvName] : kNames)
    if (name == ado) return iconvName;
  // Any other name is upper-cased and accepted only if iconv can convert from it to UTF-16LE, so
  // "shift_jis" becomes "SHIFT_JIS" where iconv knows it.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  iconv_close(cd);
  return name;
}

// "unicodefffe" maps to UTF-16BE and so gets no mark.
std::string ByteOrderMark(const std::string& iconvName) {
  if (iconvName == "UTF-16LE") return "\xFF\xFE";
  if (iconvName == "UTF-8") return "\xEF\xBB\xBF";
  return "";
}

// Runs iconv over the whole input. On a sequence it cannot take, `bad`
// is written (already in the output charset) and `skip` input bytes go;
// skip 0: the input is UTF-16LE and one character goes (a surrogate pair
// is one character, one "?").
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in,
                                   const std::string& bad, size_t skip) {
  iconv_t cd = iconv_open(to, from);
  // An unopenable converter yields nullopt, which Decode turns into empty text and Encode into no
  // bytes.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Output is appended before errno is examined, so what was converted before a bad sequence is
    // kept.
    out.append(buffer, outPtr - buffer);
    if (rc != static_cast<size_t>(-1)) continue;
    // E2BIG only means the 4096-byte buffer is full; the loop drains it and resumes.
    if (errno == E2BIG) continue;
    out += bad;
    if (errno == EINVAL) break;  // cut off at the end
    size_t n = skip;
    if (skip == 0) {
      auto unit = [&](size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(inPtr[k]) |
                                     (static_cast<unsigned char>(inPtr[k + 1]) << 8));
      };
      // A high surrogate followed by a low one is skipped as four bytes, so bytes 3D D8 00 DE get
      // one replacement, not two.
      bool pair = inLeft >= 4 && unit(0) >= 0xD800 && unit(0) < 0xDC00 && unit(2) >= 0xDC00 &&
                  unit(2) < 0xE000;
      n = pair ? 4 : 2;
    }
    n = std::min(n, inLeft);
    inPtr += n;
    inLeft -= n;
    // Resetting drops any shift state the failed sequence left.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  // A final call without input lets a stateful charset write its closing shift sequence.
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, outPtr - buffer);
  iconv_close(cd);
  return out;
}

std::u16string Decode(std::string_view bytes, const std::string& charset) {
  // Each undecodable byte is skipped alone and becomes U+FFFD, given already as its UTF-16LE
  // bytes.
  auto units = Convert("UTF-16LE", charset.c_str(), bytes, std::string("\xFD\xFF", 2), 1);
  std::u16string text;
  if (!units) return text;
  for (size_t i = 0; i + 1 < units->size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>((*units)[i]) |
                                  (static_cast<unsigned char>((*units)[i + 1]) << 8));
  return text;
}

std::string Encode(std::u16string_view text, const std::string& charset) {
  std::string units;
  for (char16_t u : text) {
    units += static_cast<char>(u & 0xFF);
    units += static_cast<char>(u >> 8);
  }
  // The replacement is "?" in the target charset, two bytes 3F 00 in UTF-16LE; a plain "?" only
  // when that converter cannot be opened.
  std::string question = Convert(charset.c_str(), "UTF-16LE", std::string_view("?\0", 2), "", 2).value_or("?");
  return Convert(charset.c_str(), "UTF-16LE", units, question, 0).value_or("");
}

// The buffer always holds bytes in the charset; the text methods decode or encode on every call.
class Stream : public DispatchObject {
 public:
  HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant> args, Variant& result,
                 std::u16string& errorText) override {
    bool put = kind == InvokeKind::PropertyPut;
    if (SameName(name, "Type")) {
      if (!put) return Value(Variant::FromInt(type_), result);
      auto v = Arg(args, 0).AsInt();
      if (!v || (*v != 1 && *v != 2)) return Fail(errorText, u"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.", E_INVALIDARG);
      // Type changes while closed or at position 0; existing bytes are not converted.
      if (open_ && position_ != 0) return Fail(errorText, u"Operation is not allowed in this context.");
      type_ = *v;
      return S_OK;
    }
    if (SameName(name, "Charset")) {
      if (!put) return Value(Variant::FromText(charset_), result);
      auto v = Arg(args, 0).AsText();
      if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      if (open_ && position_ != 0) return Fail(errorText, u"Operation is not allowed in this context.");
      // The charset is checked before anything is stored, so a refused one leaves both fields
      // unchanged; charset_ keeps the caller's spelling.
      std::string iconvName = IconvName(*v);
      if (iconvName.empty()) return Fail(errorText, u"Unknown charset: " + *v, E_INVALIDARG);
      charset_ = *v;
      iconvName_ = iconvName;
      return S_OK;
    }
    if (SameName(name, "Mode") || SameName(name, "LineSeparator")) {
      // Mode and LineSeparator take any integer; only lineSeparator_ is read again, by Separator.
      int& field = SameName(name, "Mode") ? mode_ : lineSeparator_;
      if (!put) return Value(Variant::FromInt(field), result);
      auto v = Arg(args, 0).AsInt();
      if (!v) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      field = *v;
      return S_OK;
    }
    if (SameName(name, "Position")) {
      if (!open_) return Closed(errorText);
      if (!put) return Value(Variant::FromInt(static_cast<int32_t>(position_)), result);
      auto v = Arg(args, 0).AsInt();
      // Any value from 0 to the size inclusive is accepted; the size itself is the end, where EOS
      // is true.
      if (!v || *v < 0 || static_cast<size_t>(*v) > buffer_.size())
        return Fail(errorText, u"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.", E_INVALIDARG);
      position_ = static_cast<size_t>(*v);
      return S_OK;
    }
    // Only the five properties above accept a put.
    if (put) return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);
    if (SameName(name, "State")) return Value(Variant::FromInt(open_ ? 1 : 0), result);
    if (SameName(name, "Open")) {
      // Open empties the buffer but keeps Type, Charset and the other settings.
      if (open_) return Fail(errorText, u"Operation is not allowed when the object is open.");
      open_ = true;
      buffer_.clear();
      position_ = 0;
      return S_OK;
    }
    if (!open_) return Closed(errorText);
    if (SameName(name, "Close")) {
      open_ = false;
      buffer_.clear();
      position_ = 0;
      return S_OK;
    }
    if (SameName(name, "Size")) return Value(Variant::FromInt(static_cast<int32_t>(buffer_.size())), result);
    if (SameName(name, "EOS")) return Value(Variant::FromBool(position_ >= buffer_.size()), result);
    if (SameName(name, "SetEOS")) {
      buffer_.resize(position_);
      return S_OK;
    }
    if (SameName(name, "Flush")) return S_OK;
    if (SameName(name, "Write")) {
      if (type_ != 1) return WrongType(errorText);
      const Variant& data = Arg(args, 0);
      if (data.type != Variant::Type::Bytes) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      Put(data.bytes);
      return S_OK;
    }
    if (SameName(name, "Read")) {
      if (type_ != 1) return WrongType(errorText);
      auto count = Arg(args, 0).IsEmpty() ? std::optional<int32_t>(-1) : Arg(args, 0).AsInt();
      if (!count) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      // position_ never exceeds the size, so n cannot wrap. With size 10 and position 4, Read(3)
      // returns bytes 4 to 6 and leaves position 7, while Read() returns all six.
      size_t n = buffer_.size() - position_;
      if (*count >= 0 && static_cast<size_t>(*count) < n) n = static_cast<size_t>(*count);
      result = Variant::FromBytes(buffer_.substr(position_, n));
      position_ += n;
      return S_OK;
    }
    if (SameName(name, "WriteText")) {
      if (type_ != 2) return WrongType(errorText);
      auto text = Arg(args, 0).AsText();
      auto option = Arg(args, 1).AsInt();
      if (!text || !option) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      std::u16string t = *text;
      if (*option == 1) t += Separator();
      // The mark goes only into an empty buffer, so it precedes the first text and never sits
      // between writes.
      if (buffer_.empty()) Put(ByteOrderMark(iconvName_));
      Put(Encode(t, iconvName_));
      return S_OK;
    }
    if (SameName(name, "ReadText")) {
      if (type_ != 2) return WrongType(errorText);
      auto count = Arg(args, 0).IsEmpty() ? std::optional<int32_t>(-1) : Arg(args, 0).AsInt();
      if (!count) return Fail(errorText, u"Type mismatch", DISP_E_TYPEMISMATCH);
      return ReadText(*count, result);
    }
    return Fail(errorText, u"Object doesn't support this property or method", DISP_E_UNKNOWNNAME);
  }

 private:
  static HRESULT Value(Variant v, Variant& result) {
    result = std::move(v);
    return S_OK;
  }
  static HRESULT Closed(std::u16string& errorText) {
    return Fail(errorText, u"Operation is not allowed when the object is closed.");
  }
  static HRESULT WrongType(std::u16string& errorText) {
    return Fail(errorText, u"Operation is not allowed in this context.");
  }

  std::u16string Separator() const {
    // 10 gives LF, 13 gives CR, and any other value, the default -1 among them, gives CR LF.
    if (lineSeparator_ == 10) return u"\n";
    if (lineSeparator_ == 13) return u"\r";
    return u"\r\n";
  }

  void Put(const std::string& bytes) {
    // Writing overwrites from the position and grows only as needed. For example "abcdef" at
    // position 2 with "XY" becomes "abXYef", position 4.
    if (position_ + bytes.size() > buffer_.size()) buffer_.resize(position_ + bytes.size());
    buffer_.replace(position_, bytes.size(), bytes);
    position_ += bytes.size();
  }

  // count -1: all; -2: one line (the separator is consumed, not returned);
  // n > 0: up to n characters.
  HRESULT ReadText(int32_t count, Variant& result) {
    size_t start = position_;
    std::string mark = ByteOrderMark(iconvName_);
    if (start == 0 && !mark.empty() && buffer_.compare(0, mark.size(), mark) == 0) start = mark.size();
    // Everything from start is decoded, and the characters kept are encoded again to find their
    // byte length. For example, in UTF-8 "héllo" after the 3-byte mark, ReadText(2) returns "hé",
    // 3 bytes, so the position becomes 6.
    std::u16string text = Decode(std::string_view(buffer_).substr(start), iconvName_);
    if (count == -2) {
      std::u16string separator = Separator();
      size_t at = text.find(separator);
      std::u16string line = text.substr(0, at);
      size_t consumed = at == std::u16string::npos ? text.size() : at + separator.size();
      // With no separator the line is the whole rest. min keeps the position inside the buffer
      // when re-encoding is longer than the source bytes, as for U+FFFD.
      position_ = std::min(buffer_.size(), start + Encode(text.substr(0, consumed), iconvName_).size());
      result = Variant::FromText(line);
      return S_OK;
    }
    // A count of 0 returns "" yet still moves position 0 past the mark.
    if (count >= 0 && static_cast<size_t>(count) < text.size()) {
      text.resize(count);
      position_ = std::min(buffer_.size(), start + Encode(text, iconvName_).size());
    } else {
      // A negative count, or one at least the characters left, reads all.
      position_ = buffer_.size();
    }
    result = Variant::FromText(std::move(text));
    return S_OK;
  }

  bool open_ = false;
  // The defaults are a closed text stream in "Unicode" with CR LF line ends; charset_ and
  // iconvName_ change only together.
  int type_ = 2;
  int mode_ = 0;
  int lineSeparator_ = -1;
  std::u16string charset_ = u"Unicode";
  std::string iconvName_ = "UTF-16LE";
  std::string buffer_;
  size_t position_ = 0;
};

}  // namespace

ObjectRef CreateAdoStream() { return std::make_shared<Stream>(); }

}  // namespace com
