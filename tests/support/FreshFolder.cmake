# cmake -DFOLDER=path -P FreshFolder.cmake: an empty folder at path, whatever
# an earlier run left there, with an empty home folder in it.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}/home")
