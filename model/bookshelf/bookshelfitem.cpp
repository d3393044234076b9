#include "model/bookshelf/bookshelfitem.h"
