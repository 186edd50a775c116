// Stand-alone driver for a fuzz target, built with the ordinary compiler when
// libFuzzer is not used. Without arguments it has the target write its seeds
// (in a child process, as TV_FUZZ_WRITE_SEEDS asks) and runs each seed and a
// fixed set of its mutations: truncations, byte changes, removed and repeated
// spans. With arguments it runs those files or folders' files as they are.
// The same inputs every run: a finding is repeatable.
//   fuzz_<name> [--mutations N] [file|folder ...]

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

bool readFile(const std::string &path, Bytes &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Regular files of a path: the file itself, or a folder's files (one level), sorted.
std::vector<std::string> filesOf(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode))
        return {path};
    std::vector<std::string> out;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *e = readdir(dir)) {
            const std::string file = path + "/" + e->d_name;
            if (e->d_name[0] != '.' && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                out.push_back(file);
        }
        closedir(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void removeTree(const std::string &path)
{
    for (const std::string &file : filesOf(path))
        if (file != path)
            unlink(file.c_str());
    rmdir(path.c_str());
}

struct Rng {
    uint64_t s;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

uint64_t hashOf(const Bytes &b)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b)
        h = (h ^ c) * 1099511628211ull;
    return h | 1;
}

void run(const Bytes &b)
{
    LLVMFuzzerTestOneInput(b.empty() ? nullptr : b.data(), b.size());
}

// The seed, then its mutations: a deterministic function of the seed's bytes.
size_t runWithMutations(const Bytes &seed, int mutations)
{
    run(seed);
    size_t runs = 1;
    for (size_t cut : {size_t(0), size_t(1), seed.size() / 2, seed.size() ? seed.size() - 1 : 0}) {
        if (cut < seed.size()) {
            run(Bytes(seed.begin(), seed.begin() + std::ptrdiff_t(cut)));
            ++runs;
        }
    }
    static const uint8_t kValues[] = {0x00, 0xff, 0x7f, 0x80, 0x01, '0', '9', '"', '{', '<', '\n'};
    Rng rng{hashOf(seed)};
    for (int i = 0; i < mutations && !seed.empty(); ++i) {
        Bytes b = seed;
        const int edits = 1 + int(rng.below(4));
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = rng.below(b.size());
            switch (rng.below(5)) {
            case 0:
                b[at] = kValues[rng.below(sizeof kValues)];
                break;
            case 1:
                b[at] ^= uint8_t(1u << rng.below(8));
                break;
            case 2:
                b[at] = uint8_t(rng.next());
                break;
            case 3: { // remove a span
                const size_t n = 1 + rng.below(std::min<size_t>(64, b.size() - at));
                b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
                break;
            }
            default: { // repeat a span
                const size_t n = 1 + rng.below(std::min<size_t>(64, b.size() - at));
                const Bytes span(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
                b.insert(b.begin() + std::ptrdiff_t(at), span.begin(), span.end());
                break;
            }
            }
        }
        run(b);
        ++runs;
    }
    return runs;
}

// The target's own seeds, written by a child process (seed writing ends the
// process that does it).
bool writeSeeds(const std::string &folder, const char *self)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setenv("TV_FUZZ_WRITE_SEEDS", folder.c_str(), 1);
        int argc = 1;
        char *args[] = {const_cast<char *>(self), nullptr};
        char **argv = args;
        LLVMFuzzerInitialize(&argc, &argv);
        _exit(3); // initialize did not write seeds
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    int mutations = 100;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc)
            mutations = std::atoi(argv[++i]);
        else
            paths.push_back(argv[i]);
    }
    std::string seeds;
    if (paths.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvfuzz-seeds-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("fuzz replay: seed folder");
            return 1;
        }
        seeds = pattern;
        if (!writeSeeds(seeds, argv[0])) {
            std::fprintf(stderr, "fuzz replay: writing the seeds failed\n");
            removeTree(seeds);
            return 1;
        }
        paths.push_back(seeds);
    } else {
        mutations = 0;
    }
    // Read before the target sets itself up: it changes the current folder.
    std::vector<Bytes> inputs;
    for (const std::string &path : paths) {
        for (const std::string &file : filesOf(path)) {
            inputs.emplace_back();
            if (!readFile(file, inputs.back())) {
                std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
                return 1;
            }
        }
    }
    int fuzzArgc = 1;
    char **fuzzArgv = argv;
    LLVMFuzzerInitialize(&fuzzArgc, &fuzzArgv);
    size_t runs = 0;
    for (const Bytes &input : inputs)
        runs += runWithMutations(input, mutations);
    if (!seeds.empty())
        removeTree(seeds);
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs\n");
        return 1;
    }
    std::printf("fuzz replay: %zu inputs, %zu runs\n", inputs.size(), runs);
    return 0;
}
