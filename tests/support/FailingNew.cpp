// Preloaded into a child process by tests: operator new fails, as it does
// when memory runs out, for every request of KORVANEL_FAIL_NEW_FROM bytes or
// more. Smaller requests are served as usual.

#include <cstdlib>
#include <new>

namespace {

std::size_t failFrom()
{
    static const std::size_t from = [] {
        const char *text = std::getenv("KORVANEL_FAIL_NEW_FROM");
        return text ? std::size_t(std::strtoull(text, nullptr, 10)) : std::size_t(-1);
    }();
    return from;
}

} // namespace

void *operator new(std::size_t size)
{
    if (size < failFrom()) {
        if (void *memory = std::malloc(size != 0 ? size : 1))
            return memory;
    }
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return ::operator new(size);
}
