// zelwrite MODEL OUT.zel [DAMAGE]: writes an example classic file (MODEL is
// plate or beam), optionally damaged for the inspector's tests.
// zelwrite seeds DIR: writes the fuzz target's seed inputs into DIR.
// zelwrite matrix OUT.zel N: one N x N double matrix (item 3), for benchmarks.
// zelwrite chain OUT.zel N: a free spring chain of N point masses without CAD
// data (mass item 2, stiffness item 3, of order 3N), for the natural modes.
// zelwrite grounded-chain OUT.zel N: the same chain, its first mass held by
// springs to the ground.
// zelwrite eigenproblem OUT.zel INPUT|-: a mass and stiffness pair (with node
// places) streamed from INPUT, as ExampleModels.h describes it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExampleModels.h"
#include "FuzzSeeds.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zelwrite plate|beam OUT.zel [");
    const auto kinds = damageKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) std::fprintf(stderr, "%s%s", i ? "|" : "", kinds[i].c_str());
    std::fprintf(stderr, "]\n       zelwrite seeds DIR\n       zelwrite matrix OUT.zel N\n       zelwrite chain OUT.zel N\n"
                         "       zelwrite grounded-chain OUT.zel N\n"
                         "       zelwrite eigenproblem OUT.zel INPUT|-\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const std::string model = argv[1];
    if (model == "seeds") {
        if (argc != 3) return usage();
        return writeFuzzSeeds(argv[2]) ? 0 : 1;
    }
    if (model == "eigenproblem") return argc == 4 ? writeEigenproblem(argv[3], argv[2]) : usage();
    Bytes image;
    if (model == "plate") image = plateModel();
    else if (model == "beam") image = beamModel();
    else if (model == "matrix" && argc == 4) image = squareMatrixModel(std::atoll(argv[3]));
    else if (model == "chain" && argc == 4) image = chainModel(std::atoll(argv[3]));
    else if (model == "grounded-chain" && argc == 4) image = chainModel(std::atoll(argv[3]), true);
    else return usage();
    if (argc == 4 && model != "matrix" && model != "chain" && model != "grounded-chain" && !damage(image, argv[3]))
        return usage();

    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file) {
        std::fprintf(stderr, "zelwrite: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool written = std::fwrite(image.data().data(), 1, image.size(), file) == image.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "zelwrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
