// The document's command map: each topic adds its own table (a static member of CLektoDoc returning its
// commands) and one line here.

#include "document/book/lektodoc.h"

const std::vector<CLektoDoc::SDocCommand>& CLektoDoc::GetCommandMap()
{
    static const std::vector<SDocCommand> map = []
    {
        std::vector<SDocCommand> all;
        for (const std::vector<SDocCommand>& topic :
             {CoreCommands(), PlayCommands(), ViewCommands(), MarkCommands(), SaveCommands(), EditCommands(),
              PagesCommands(), NavEditCommands(), NewBookCommands(), ClipCommands()})
            all.insert(all.end(), topic.begin(), topic.end());
        return all;
    }();
    return map;
}
