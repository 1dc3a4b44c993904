#pragma once
// Why a file could not be read or written, in the words shown to the user (French), from the
// system's error number.

#include <string>

namespace vantel::FileErrorText {

// « dossier protégé en écriture », « disque plein », …; a generic text for the rare others,
// with the error number for whoever reads it to us.
std::string reason(int error);

}  // namespace vantel::FileErrorText
