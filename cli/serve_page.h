// The one page of `mpman serve`: HTML, CSS and plain JavaScript in one document, with no
// external resource of any kind, built into the program.
#pragma once

namespace mpman::cli {

const char* ServePage();

}  // namespace mpman::cli
