// Writes the simulated devices' test picture as an 8-bit RGB TIFF: make-film-picture FILE.
#include <cstdio>

#include "testing/FilmPicture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (!CFilmPicture::MakeTestPicture().WriteTiff(argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
