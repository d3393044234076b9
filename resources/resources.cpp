// Keeps the resource library a real archive; the resources themselves are compiled in by qt_add_resources.
namespace vx::resources
{
int Anchor()
{
    return 0;
}
} // namespace vx::resources
