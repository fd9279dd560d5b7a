/*
 * Makes folders of links in the temporary directory and lists each in made_ until it is deleted.
 * Deletion works only from that list, so other folders are left alone, and replace_with hands a
 * whole list over.
 */
#include "tablebases/link_folder.h"

#include <algorithm>
#include <random>
#include <system_error>

namespace zelvatra {

namespace fs = std::filesystem;

std::string LinkFolders::make(const std::vector<fs::path>& files) {
    // Engines started at once share the temporary folder.
    static const std::string session = std::to_string(std::random_device{}());
    static unsigned serial = 0;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return {};
    const fs::path folder = base / ("zelvatra-" + kind_ + "-" + session + "-" + std::to_string(++serial));
    if (!fs::create_directory(folder, error) || error) return {};
    // Listed before any link exists, so that remove finds the folder when a link fails halfway.
    made_.push_back(folder);
    for (const fs::path& file : files) {
        // A relative target would be resolved against the link's own folder, not the working
        // directory.
        const fs::path target = fs::absolute(file, error);
        // Windows lets only some users make symbolic links; a hard link
        // needs the same volume.
        fs::create_symlink(target, folder / file.filename(), error);
        if (error) fs::create_hard_link(target, folder / file.filename(), error);
        if (error) {
            remove(folder.string());
            return {};
        }
    }
    return folder.string();
}

void LinkFolders::remove(const std::string& folder) {
    const auto it = std::find(made_.begin(), made_.end(), fs::path(folder));
    if (it == made_.end()) return;
    std::error_code error;
    fs::remove_all(*it, error);
    made_.erase(it);
}

void LinkFolders::remove_all() {
    for (const fs::path& folder : made_) {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    made_.clear();
}

void LinkFolders::replace_with(LinkFolders& newer) {
    remove_all();
    // The list is empty by now, so newer ends up with none and its destructor deletes nothing
    // handed over.
    made_.swap(newer.made_);
}

}  // namespace zelvatra
