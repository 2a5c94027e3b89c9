#include "compiler.h"

namespace tarvix::info {

bool operator<=(const CompilerVersion& left, const CompilerVersion& right) {
    return left.major < right.major || (left.major == right.major && left.minor <= right.minor);
}

std::optional<CompilerKind> compilerKindNamed(const std::string& name) {
    if (name == "gcc") {
        return CompilerKind::gcc;
    }
    if (name == "clang") {
        return CompilerKind::clang;
    }
    return std::nullopt;
}

const char* compilerKindName(CompilerKind kind) {
    return kind == CompilerKind::gcc ? "gcc" : "clang";
}

const char* compilerTitle(CompilerKind kind) {
    return kind == CompilerKind::gcc ? "GCC" : "Clang";
}

std::optional<CompilerVersion> parseCompilerVersion(const std::string& text) {
    // Up to three dot-separated numbers, each of at most four digits.
    int parts[3] = {0, 0, 0};
    size_t count = 0;
    size_t at = 0;
    while (count < 3) {
        size_t digits = 0;
        int value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 5) {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 4) {
            return std::nullopt;
        }
        parts[count++] = value;
        if (at == text.size()) {
            break;
        }
        if (text[at] != '.') {
            return std::nullopt;
        }
        ++at;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return CompilerVersion{parts[0], parts[1]};
}

std::string versionText(const CompilerVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

CompilerVersion oldestCovered(CompilerKind kind) {
    return kind == CompilerKind::gcc ? CompilerVersion{11, 1} : CompilerVersion{13, 0};
}

CompilerVersion newestCovered(CompilerKind kind) {
    return kind == CompilerKind::gcc ? CompilerVersion{15, 2} : CompilerVersion{22, 1};
}

}  // namespace tarvix::info
