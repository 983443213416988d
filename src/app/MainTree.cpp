// TFormMain: the tree basics that opening, closing and the hand-over need:
// the two fixed items, loading children, finding and selecting by id, and
// creating a node.
#include "app/Main.h"

#include "kellib/Kelcodepage.h"
#include "kellib/qt/Kelapputil.h"

#include <QTreeWidget>

namespace {

QString captionText(const std::string& ansi)
{
    return QString::fromStdString(AnsiToUtf8(ansi));
}

// Levels below a fixed item the tree shows. The view lays out expanded items
// recursively, a stack frame a level: about 26,000 levels fill the 8 MiB
// stack of the main thread.
constexpr int kMaxShownDepth = 10000;

// Counts the parent steps up to a top-level item, so a fixed item is level 0 and its children are
// level 1; item must not be null.
int depthOf(const QTreeWidgetItem* item)
{
    int depth = 0;
    for (; item->parent(); item = item->parent())
        ++depth;
    return depth;
}

} // namespace

// Codes 1 to 8 index the table, and every other code, 0 included, gets 29, which is also the
// table's first entry; kind 5, for example, gives images[5], which is 31.
int TFormMain::ImageOfKind(int code)
{
    static const int images[] = {29, 30, 32, 33, 34, 31, 49, 50, 51};
    return code >= 1 && code <= 8 ? images[code] : 29;
}

// With no parent the item goes to the top level of TVNav. LoadChildren, FindItemById and
// SelectNodeById read back the id and kind stored in the data roles. Items of the two fixed kinds
// stay uneditable.
QTreeWidgetItem* TFormMain::AddTreeItem(QTreeWidgetItem* parent, int id, int image,
                                        const QString& caption, int kind)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TVNav);
    item->setText(0, caption);
    item->setIcon(0, ImageListMenus::Icon(image));
    item->setData(0, RoleNodeId, id);
    item->setData(0, RoleNodeType, kind);
    if (kind != kNodeRecycleBinItem && kind != kNodeBriefcaseItem)
        item->setFlags(item->flags() | Qt::ItemIsEditable);   // caption edit by a click or rename
    return item;
}

// RoleHasChildren marks an item whose children may still be unloaded, and the shown indicator lets
// it expand before any child exists. LoadChildren and SelectNodeById load children only when this
// flag is set and childCount() is zero.
void TFormMain::SetHasChildren(QTreeWidgetItem* item, bool has)
{
    item->setData(0, RoleHasChildren, has);
    item->setChildIndicatorPolicy(has ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TFormMain::CreateSpecialItems()
{
    ++updateLock_;
    TVNav->clear();
    // The briefcase item carries kParentTop as its id, so loading it lists the nodes whose parent
    // is kParentTop. Both fixed items start flagged as having children and load on first
    // expansion.
    recycleBinItem_ = AddTreeItem(nullptr, kParentRecycleBin, 25, QStringLiteral("回收站"), kNodeRecycleBinItem);
    SetHasChildren(recycleBinItem_, true);
    briefcaseItem_ = AddTreeItem(nullptr, kParentTop, 27, QStringLiteral("我的公文包"), kNodeBriefcaseItem);
    SetHasChildren(briefcaseItem_, true);
    --updateLock_;
}

void TFormMain::LoadChildren(QTreeWidgetItem* item)
{
    ++updateLock_;
    // Old children are freed along with any grandchildren loaded below them, so a reload always
    // starts again from the database.
    qDeleteAll(item->takeChildren());
    std::vector<int32_t> ids;
    // At level 10000 and deeper no children are fetched, the item ends up childless, and a status
    // line says why.
    if (depthOf(item) < kMaxShownDepth)
        ids = db_.GetChildren(item->data(0, RoleNodeId).toInt());
    else
        ShowStatusText(QStringLiteral("节点的层次太深，树中只显示前%1层。").arg(kMaxShownDepth));
    for (int32_t id : ids) {
        CaseNode node;
        // A node that cannot be read is left out, so the item may show fewer children than
        // GetChildren listed.
        if (!db_.GetNode(id, node, false))
            continue;
        QTreeWidgetItem* child = AddTreeItem(item, id, ImageOfKind(node.Type), captionText(node.Caption), node.Type);
        SetHasChildren(child, true);
    }
    if (!ids.empty())
        item->setExpanded(true);
    const bool has = item->childCount() > 0;
    // An empty folder and an empty recycle bin switch to their other icon, and the flag is then
    // cleared so the indicator hides.
    if (!has) {
        const int kind = item->data(0, RoleNodeType).toInt();
        if (kind == kNodeFolder)
            item->setIcon(0, ImageListMenus::Icon(28));
        else if (kind == kNodeRecycleBinItem)
            item->setIcon(0, ImageListMenus::Icon(26));
    }
    SetHasChildren(item, has);
    --updateLock_;
}

// Visits only items already loaded, in pre-order, and returns the first one with the id. A node
// whose level was never loaded gives null.
QTreeWidgetItem* TFormMain::FindItemById(int id) const
{
    for (QTreeWidgetItemIterator it(TVNav); *it; ++it)
        if ((*it)->data(0, RoleNodeId).toInt() == id)
            return *it;
    return nullptr;
}

bool TFormMain::SelectNodeById(int id)
{
    // The ancestry runs from the node at the front to the topmost marker at the back. A chain that
    // ReachesRoot rejects gives false and leaves the selection alone.
    std::vector<int32_t> path = db_.Ancestry(id);
    if (!CaseDB::ReachesRoot(path))
        return false;
    // Deeper than the tree shows: its ancestor on the deepest shown level.
    const size_t shown = size_t(kMaxShownDepth) + 1;
    // Keeps the last 10001 entries: the marker and 10000 levels below it. For a node 12000 levels
    // down, the path has 12001 entries, and the 2000 nearest the node are dropped, so the walk
    // stops at the deepest level LoadChildren fetches.
    if (path.size() > shown)
        path.erase(path.begin(), path.end() - std::ptrdiff_t(shown));
    QTreeWidgetItem* current = path.back() == kParentRecycleBin ? recycleBinItem_ : briefcaseItem_;
    if (!current)
        return false;
    ++updateLock_;
    // Walks from the marker toward the node, loading and expanding each level on the way. The
    // first step looks for the marker's id among the fixed item's children and stays on the fixed
    // item when none has it.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!current->isExpanded()) {
            if (current->childCount() == 0 && current->data(0, RoleHasChildren).toBool())
                LoadChildren(current);
            current->setExpanded(true);
        }
        for (int i = 0; i < current->childCount(); ++i) {
            if (current->child(i)->data(0, RoleNodeId).toInt() == *it) {
                current = current->child(i);
                break;
            }
        }
    }
    --updateLock_;
    if (SelectItem(current))
        TVNav->scrollToItem(current, QAbstractItemView::PositionAtTop);
    return true;
}

bool TFormMain::CommitOrRollBack()
{
    if (db_.Commit())
        return true;
    RollBackPending();
    return false;
}

void TFormMain::RollBackPending()
{
    if (!db_.Rollback())
        AppMessageBox(QStringLiteral("未保存的修改未能撤销，请关闭后重新打开数据库。"), MB_ICONERROR);
}

void TFormMain::ResyncTree(int id)
{
    // Rebuilds the tree from the two fixed items and reselects id, loading only its ancestry; with
    // the database closed, only the fixed items remain.
    CreateSpecialItems();
    if (db_.IsOpen())
        SelectNodeById(id);
}

QTreeWidgetItem* TFormMain::CreateNode(QTreeWidgetItem* parent, const QString& caption, bool commit,
                                       bool edit, int image, int kind, const std::string& bytes)
{
    // The new node is selected: the shown node's edits are asked about first.
    if (!MayLeaveShownNode())
        return nullptr;
    CaseNode node;
    if (kind == kNodeFile) {
        // Single-file import: the path's file becomes the node.
        ShowStatusText(QStringLiteral("正在导入文件") + caption);
        // For a file node, bytes holds the path to read, not the content; on a read error nothing
        // is added.
        if (!node.LoadFromFile(bytes, true)) {
            ShowStatusText(QStringLiteral("读文件") + caption + QStringLiteral("出错。"));
            return nullptr;
        }
        ShowStatusText(QStringLiteral("文件导入完成。"));
    } else {
        node.SetData(bytes);
    }
    const int parentId = parent->data(0, RoleNodeId).toInt();
    if (!ToDatabaseText(caption, node.Caption))
        return nullptr;
    node.Type = uint8_t(kind);
    // Shown before the node is added, which would otherwise be loaded twice.
    if (parent->childCount() == 0 && parent->data(0, RoleHasChildren).toBool())
        LoadChildren(parent);
    // AddChild fills in node.Id, which the new item takes below. Only a missing id gets a message;
    // any other failure returns null without one.
    const CaseDB::AddChildResult added = db_.AddChild(node, parentId);
    if (added == CaseDB::AddChildResult::kNoIdLeft)
        AppMessageBox(QStringLiteral("无法创建节点：数据库中已没有可用的节点编号。"), MB_ICONERROR);
    if (added != CaseDB::AddChildResult::kAdded)
        return nullptr;
    // With commit false the node stays pending for the caller to commit. A failed commit rolls it
    // back, and no item is made.
    if (commit && !CommitOrRollBack())
        return nullptr;
    QTreeWidgetItem* item = AddTreeItem(parent, node.Id, image, caption, kind);
    SetHasChildren(parent, true);
    parent->setExpanded(true);
    SelectItem(item);
    if (edit) {
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        TVNav->editItem(item);
    }
    return item;
}
