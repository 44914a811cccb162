// The libFuzzer entry of one target: the program links exactly one file of targets/.

#include "fuzz_target.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Some parsers reach Qt parts that want an application object (texts, time zones).
    static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(*argc, *argv);
    if (qv::fuzz::targets().size() != 1) {
        std::fprintf(stderr, "a fuzz program links exactly one target\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        qv::fuzz::targets().front().run(input);
    } catch (const qv::fuzz::PropertyBroken& broken) {
        std::fprintf(stderr, "property broken: %s\n", broken.what());
        std::abort();
    }
    return 0;
}
