// Sets the title tag of one media file, as a tag editor would while the
// program runs: retag <file> <title>
#include <fileref.h>
#include <tag.h>
#include <tstring.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    TagLib::FileRef file(argv[1]);
    if (file.isNull() || !file.tag())
        return 1;
    file.tag()->setTitle(TagLib::String(argv[2], TagLib::String::UTF8));
    return file.save() ? 0 : 1;
}
