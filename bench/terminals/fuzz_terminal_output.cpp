// Feeds the terminal emulator seeded random output with grid resizes (see
// TerminalOutputFuzz.h) and checks its screen after each input. Built with
// the sanitizers in the dev build, where a memory fault stops the run with
// a report; a screen that comes out wrong prints the input's seed and
// steps. Not a timed test: run it by hand.
//
//   fuzz_terminal_output [inputs, default 1000000] [first seed, default 1]
#include "terminals/TerminalOutputFuzz.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::uint64_t inputs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    QElapsedTimer clock;
    clock.start();
    std::uint64_t failures = 0;
    for (std::uint64_t seed = first; seed < first + inputs; ++seed) {
        const zelmor::terminalfuzz::Steps steps = zelmor::terminalfuzz::stepsOf(seed);
        QByteArray problem;
        if (!zelmor::terminalfuzz::run(steps, &problem)) {
            ++failures;
            std::printf("seed %llu: %s\n  %s\n", static_cast<unsigned long long>(seed), problem.constData(),
                zelmor::terminalfuzz::describe(steps).constData());
        }
        if ((seed - first + 1) % 100'000 == 0)
            std::printf("%llu inputs, %.1f s\n", static_cast<unsigned long long>(seed - first + 1),
                double(clock.elapsed()) / 1000.0);
    }
    std::printf("%llu inputs from seed %llu in %.1f s, %llu wrong\n", static_cast<unsigned long long>(inputs),
        static_cast<unsigned long long>(first), double(clock.elapsed()) / 1000.0,
        static_cast<unsigned long long>(failures));
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
