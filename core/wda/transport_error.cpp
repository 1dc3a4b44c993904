#include "core/wda/transport_error.hpp"

#include <curl/curl.h>

namespace vantel {

bool TransportError::isTimeout() const { return curlCode == CURLE_OPERATION_TIMEDOUT; }

bool TransportError::isCancelled() const { return curlCode == CURLE_ABORTED_BY_CALLBACK; }

std::string TransportError::description() const {
  switch (curlCode) {
    case unencodableBody:
      return "La requête n'a pas pu être encodée.";
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Impossible de se connecter au serveur.";
    case CURLE_OPERATION_TIMEDOUT:
      return "La requête a expiré.";
    case CURLE_ABORTED_BY_CALLBACK:
      return "La requête a été annulée.";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return "La connexion réseau a été perdue.";
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR:
      return "La réponse du serveur est trop volumineuse.";
    default:
      return "Erreur réseau (curl " + std::to_string(curlCode) + ").";
  }
}

}  // namespace vantel
