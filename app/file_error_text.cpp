#include "app/file_error_text.hpp"

#include <cerrno>

namespace vantel::FileErrorText {

std::string reason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "accès refusé";
    case EROFS:
      return "disque en lecture seule";
    case ENOSPC:
      return "disque plein";
    case EDQUOT:
      return "quota du disque atteint";
    case ENOENT:
      return "dossier introuvable";
    case ENOTDIR:
    case EEXIST:
      return "un fichier est à la place du dossier";
    case EISDIR:
      return "un dossier est à la place du fichier";
    case EIO:
      return "erreur du disque";
    case ENAMETOOLONG:
      return "chemin trop long";
    default:
      return "erreur système " + std::to_string(error);
  }
}

}  // namespace vantel::FileErrorText
