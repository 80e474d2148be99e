// Access control on the hot paths: compiling the policy (every hello), judging an app (every
// touched point of every action) and checking a phone's signature.
#include <benchmark/benchmark.h>

#include "core/access/crypto.h"
#include "core/access/policy.h"

namespace {

const std::vector<std::string> kOwn = {"com.velk.", "com.velk.desktop"};

void BM_PolicyCompile(benchmark::State& state) {
  std::vector<std::string> person;
  for (int i = 0; i < 20; ++i) person.push_back("com.example.denied" + std::to_string(i));
  for (auto _ : state) benchmark::DoNotOptimize(Policy::compiled(kOwn, person));
}
BENCHMARK(BM_PolicyCompile);

void BM_PolicyJudge(benchmark::State& state) {
  Policy policy = *Policy::compiled(kOwn, {});
  const std::pair<std::string_view, std::optional<std::string_view>> apps[] = {
      {"com.apple.TextEdit", std::nullopt},
      {"com.apple.Terminal", std::nullopt},
      {"com.example.tool", "public.app-category.developer-tools"},
      {"com.americanexpress.app", std::nullopt},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [id, category] = apps[i++ % std::size(apps)];
    benchmark::DoNotOptimize(policy.judge(id, category));
  }
}
BENCHMARK(BM_PolicyJudge);

std::string unhex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  return out;
}

void BM_P256Verify(benchmark::State& state) {
  // A public P-256 verification case (valid signature over the empty message).
  const std::string key = unhex(
      "3059301306072a8648ce3d020106082a8648ce3d0301070342000404aaec73635726f213fb8a9e64da3b8632e41495a944d0045b522e"
      "ba7240fad587d9315798aaa3a5ba01775787ced05eaaf7b4e09fc81d6d1aa546e8365d525d");
  const std::string sig = unhex(
      "3045022100b292a619339f6e567a305c951c0dcbcc42d16e47f219f9e98e76e09d8770b34a02200177e60492c5a8242f76f07bfe3661"
      "bde59ec2a17ce5bd2dab2abebdf89a62e2");
  if (!crypto::p256_verify(key, "", sig)) state.SkipWithError("the case does not verify");
  for (auto _ : state) benchmark::DoNotOptimize(crypto::p256_verify(key, "", sig));
}
BENCHMARK(BM_P256Verify);

}  // namespace

BENCHMARK_MAIN();
