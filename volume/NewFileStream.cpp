#include "volume/NewFileStream.h"

// Folds Create's three outcomes into true or false, with a message fit for an output path the user
// named.
bool TNewFileStream::CreateNamed(const std::string& path, std::string& error) {
    switch (Create(path, error)) {
    case TCreateResult::Created:
        return true;
    case TCreateResult::Exists:
        error = "already exists, not overwritten";
        return false;
    case TCreateResult::Failed:
        break;
    }
    error = "cannot write: " + error;
    return false;
}
