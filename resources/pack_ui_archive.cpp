// Packs the UI resources (layouts, templates, style sheet, pictures) into the
// zip archive that the programs embed, every entry encrypted with the archive
// password.
//
//   pack_ui_archive <resource folder> <archive file> <password>
//
// The archive is written here rather than through libzip's writer because the
// writer draws the encryption headers from a random source: the same
// resources would give a different archive at every build. This writer takes
// the header bytes from the entry itself, so equal input gives equal bytes.
// The entries use the traditional PKWARE encryption; before anything is
// written, the archive is read back through libzip (the reader the UI kit
// uses) and every entry compared with its file.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string name;  // relative, "/" separated
  std::string data;
};

// Documentation beside the resources is not a resource.
bool Packed(const fs::path& relative) {
  for (const auto& part : relative)
    if (!part.empty() && part.string()[0] == '.') return false;
  return relative.filename() != "README.md";
}

bool ReadFile(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool CollectEntries(const fs::path& folder, std::vector<Entry>* entries, std::string* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) {
    *error = "cannot read " + folder.string() + ": " + ec.message();
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      *error = ec.message();
      return false;
    }
    if (!it->is_regular_file()) continue;
    fs::path relative = fs::relative(it->path(), folder);
    if (!Packed(relative)) continue;
    Entry e;
    e.name = relative.generic_string();
    if (!ReadFile(it->path(), &e.data)) {
      *error = "cannot read " + it->path().string();
      return false;
    }
    entries->push_back(std::move(e));
  }
  // Directory order differs between file systems; names decide.
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// --- zip writing ----------------------------------------------------------

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate (no zlib header), as zip stores it; false when zlib fails.
bool Deflate(const std::string& in, std::string* out) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->resize(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  int rc = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

// The traditional PKWARE stream cipher.
class TraditionalCipher {
 public:
  explicit TraditionalCipher(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
  unsigned char Encrypt(unsigned char plain) {
    uint32_t t = (keys_[2] | 2) & 0xffff;
    unsigned char cipher = plain ^ static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xff);
    Update(plain);
    return cipher;
  }

 private:
  static uint32_t CrcByte(uint32_t crc, unsigned char b) {
    static const uint32_t* table = reinterpret_cast<const uint32_t*>(get_crc_table());
    return table[(crc ^ b) & 0xff] ^ (crc >> 8);
  }
  void Update(unsigned char c) {
    keys_[0] = CrcByte(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
    keys_[2] = CrcByte(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The twelve header bytes that start an encrypted entry: eleven bytes that
// only have to differ between entries (taken from the entry's name and
// content, not from a random source) and the check byte, the top byte of the
// CRC, by which a reader tells a wrong password.
std::string EncryptionHeader(const Entry& e, uint32_t crc) {
  std::string header(12, '\0');
  uint32_t h = Crc32(e.name) ^ (crc * 2654435761u);
  for (int i = 0; i < 11; ++i) {
    h = h * 1103515245u + 12345u + static_cast<uint32_t>(i);
    header[i] = static_cast<char>((h >> 16) & 0xff);
  }
  header[11] = static_cast<char>(crc >> 24);
  return header;
}

// A fixed modification time (1 January 2020, 00:00) keeps the bytes equal
// from build to build.
constexpr uint32_t kDosTime = 0;
constexpr uint32_t kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;

bool WriteArchive(const std::vector<Entry>& entries, const std::string& password, std::string* zip,
                  std::string* error) {
  std::string central;
  for (const Entry& e : entries) {
    uint32_t crc = Crc32(e.data);
    std::string deflated;
    if (!Deflate(e.data, &deflated)) {
      *error = "cannot compress " + e.name;
      return false;
    }
    // Pictures are compressed already; they are stored as they are.
    bool store = deflated.size() >= e.data.size();
    const std::string& plain = store ? e.data : deflated;
    uint16_t method = store ? 0 : 8;

    std::string body = EncryptionHeader(e, crc);
    body += plain;
    TraditionalCipher cipher(password);
    for (char& c : body) c = static_cast<char>(cipher.Encrypt(static_cast<unsigned char>(c)));

    bool utf8 = std::any_of(e.name.begin(), e.name.end(), [](char c) { return (c & 0x80) != 0; });
    uint16_t flags = 1 | (utf8 ? 0x0800 : 0);
    if (zip->size() > 0xffffffffu || body.size() > 0xffffffffu) {
      *error = "the archive grows past 4 GiB";
      return false;
    }
    uint32_t offset = static_cast<uint32_t>(zip->size());

    Put32(*zip, 0x04034b50);
    Put16(*zip, 20);
    Put16(*zip, flags);
    Put16(*zip, method);
    Put16(*zip, kDosTime);
    Put16(*zip, kDosDate);
    Put32(*zip, crc);
    Put32(*zip, static_cast<uint32_t>(body.size()));
    Put32(*zip, static_cast<uint32_t>(e.data.size()));
    Put16(*zip, static_cast<uint32_t>(e.name.size()));
    Put16(*zip, 0);
    *zip += e.name;
    *zip += body;

    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(body.size()));
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);  // extra field
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central += e.name;
  }
  if (entries.size() > 0xffff) {
    *error = "too many entries";
    return false;
  }
  uint32_t centralOffset = static_cast<uint32_t>(zip->size());
  *zip += central;
  Put32(*zip, 0x06054b50);
  Put16(*zip, 0);
  Put16(*zip, 0);
  Put16(*zip, static_cast<uint32_t>(entries.size()));
  Put16(*zip, static_cast<uint32_t>(entries.size()));
  Put32(*zip, static_cast<uint32_t>(central.size()));
  Put32(*zip, centralOffset);
  Put16(*zip, 0);
  return true;
}

// --- check through libzip --------------------------------------------------

bool VerifyArchive(const std::string& zip, const std::vector<Entry>& entries, const std::string& password,
                   std::string* error) {
  if (!zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 0)) {
    *error = "this libzip cannot decrypt traditional PKWARE entries";
    return false;
  }
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &ze);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &ze) : nullptr;
  if (!archive) {
    *error = std::string("libzip cannot open the archive: ") + zip_error_strerror(&ze);
    if (source) zip_source_free(source);
    zip_error_fini(&ze);
    return false;
  }
  zip_error_fini(&ze);
  bool ok = zip_get_num_entries(archive, 0) == static_cast<zip_int64_t>(entries.size());
  if (!ok) *error = "libzip sees another number of entries";
  for (const Entry& e : entries) {
    if (!ok) break;
    // Without the password an entry must not open.
    if (zip_file_t* plain = zip_fopen(archive, e.name.c_str(), 0)) {
      zip_fclose(plain);
      *error = e.name + " opens without the password";
      ok = false;
      break;
    }
    zip_file_t* file = zip_fopen_encrypted(archive, e.name.c_str(), 0, password.c_str());
    std::string back;
    if (file) {
      char chunk[65536];
      zip_int64_t n;
      while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) back.append(chunk, static_cast<size_t>(n));
      if (n < 0 || zip_fclose(file) != 0) file = nullptr;
    }
    if (!file || back != e.data) {
      *error = "libzip does not read " + e.name + " back as it was";
      ok = false;
    }
  }
  zip_discard(archive);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <resource folder> <archive file> <password>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  const fs::path output = argv[2];
  const std::string password = argv[3];
  if (password.empty()) {
    std::fprintf(stderr, "pack_ui_archive: the password is empty\n");
    return 1;
  }
  std::vector<Entry> entries;
  std::string error;
  std::string zip;
  if (!CollectEntries(folder, &entries, &error)) {
    std::fprintf(stderr, "pack_ui_archive: %s\n", error.c_str());
    return 1;
  }
  if (entries.empty()) {
    std::fprintf(stderr, "pack_ui_archive: no resources in %s\n", folder.string().c_str());
    return 1;
  }
  if (!WriteArchive(entries, password, &zip, &error) || !VerifyArchive(zip, entries, password, &error)) {
    std::fprintf(stderr, "pack_ui_archive: %s\n", error.c_str());
    return 1;
  }
  // Written beside the target and renamed, so a failed run leaves no half file.
  fs::path temporary = output;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    if (!out.good()) {
      std::fprintf(stderr, "pack_ui_archive: cannot write %s\n", temporary.string().c_str());
      return 1;
    }
  }
  std::error_code ec;
  fs::rename(temporary, output, ec);
  if (ec) {
    std::fprintf(stderr, "pack_ui_archive: cannot write %s: %s\n", output.string().c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
