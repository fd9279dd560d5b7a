// Folders of links that let a tablebase library pass over a bad file. Both
// libraries find a table by its name in the first folder that has one, so a
// bad file cannot be left out within its folder: the library reads a folder
// of links to the folder's sound files in its place. Such folders are made
// in the system's temporary folder and removed by their owner once its
// library has let go of them, and at exit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelvatra {

class LinkFolders {
public:
    // kind goes into the folders' names ("syzygy", "gaviota").
    explicit LinkFolders(const char* kind) : kind_(kind) {}
    ~LinkFolders() { remove_all(); }
    LinkFolders(const LinkFolders&) = delete;
    LinkFolders& operator=(const LinkFolders&) = delete;

    // A new folder of links to the files, or empty when links cannot be made
    // here (then the caller leaves the whole folder out).
    std::string make(const std::vector<std::filesystem::path>& files);

    void remove(const std::string& folder);
    void remove_all();

    // Takes over the other's folders, after removing its own.
    void replace_with(LinkFolders& newer);

private:
    std::string kind_;
    std::vector<std::filesystem::path> made_;
};

}  // namespace zelvatra
