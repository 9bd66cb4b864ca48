// Baseline for the save benchmark: the store's own write of a value read from
// a file, done directly in C++ on a fresh database. Prints the median in ms.
//   direct_write <value-file> [runs=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "store/store.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string value = buffer.str();
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

  char pattern[] = "/tmp/ideaweave-direct-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  auto opened = store::setup(dir, "bench");
  if (!opened.ok()) return 1;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t = std::chrono::steady_clock::now();
    if (!store::set(*opened.value(), "ideaweave_data_v1", value).ok()) return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.2f\n", ms[ms.size() / 2]);
  opened.value().reset();
  std::filesystem::remove_all(dir);
  return 0;
}
