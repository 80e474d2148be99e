#include "core/access/testing/phone_key.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "core/base/text.h"

namespace test_phone {
namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<Key> Key::create(std::string_view curve) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velk-phone-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  Key key(pattern);
  const std::string pem = key.folder_ + "/key.pem";
  const std::string der = key.folder_ + "/public.der";
  const std::string compressed = key.folder_ + "/public-compressed.der";
  if (!run("openssl ecparam -name '" + std::string(curve) + "' -genkey -noout -out '" + pem + "'"))
    return std::nullopt;
  if (!run("openssl ec -in '" + pem + "' -pubout -outform DER -out '" + der + "'")) return std::nullopt;
  if (!run("openssl ec -in '" + pem + "' -pubout -outform DER -conv_form compressed -out '" + compressed + "'"))
    return std::nullopt;
  auto spki = read_file(der);
  auto compressed_spki = read_file(compressed);
  if (!spki || spki->empty() || !compressed_spki || compressed_spki->empty()) return std::nullopt;
  key.public_key_ = text::base64(*spki);
  key.compressed_public_key_ = text::base64(*compressed_spki);
  return key;
}

Key::Key(Key&& other) noexcept
    : folder_(std::move(other.folder_)),
      public_key_(std::move(other.public_key_)),
      compressed_public_key_(std::move(other.compressed_public_key_)) {
  other.folder_.clear();
}

Key::~Key() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string Key::sign(std::string_view message) const {
  const std::string input = folder_ + "/message";
  const std::string output = folder_ + "/signature.der";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(message.data(), static_cast<std::streamsize>(message.size()));
    if (!out) return {};
  }
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  if (!run("openssl dgst -sha256 -sign '" + folder_ + "/key.pem' -out '" + output + "' '" + input + "'"))
    return {};
  auto signature = read_file(output);
  return signature ? text::base64(*signature) : std::string();
}

}  // namespace test_phone
